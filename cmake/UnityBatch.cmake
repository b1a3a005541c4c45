# Turns on unity builds: each target's sources compile in batches, so the headers and templates they share are
# compiled once per batch instead of once per file. Read by the main build and the fuzz build alike.
set(VANTOR_UNITY_BATCH_SIZE 16)
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VANTOR_UNITY_BATCH_SIZE})
