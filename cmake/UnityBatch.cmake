# Turns on unity builds: each target's sources compile in batches, so the headers and templates they share are
# compiled once per batch instead of once per file. Read by the main build and the fuzz build alike. A batch holds
# every source of today's largest library: each batch instantiates and optimises the templates its files share
# (the typed operations, store keys and JSON readers) again, which made batches of 16 cost a quarter more CPU.
set(VANTOR_UNITY_BATCH_SIZE 64)
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VANTOR_UNITY_BATCH_SIZE})
