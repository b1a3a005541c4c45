# The readers of outside bytes (MIME, TNEF, RTF), shared by the library and the fuzz targets (tests/fuzz).
set(VANTOR_RAW_PARSER_SOURCES
  TextEncoding.cpp RtfText.cpp MimeMessage.cpp
  Ytnef.cpp LibytnefItem.cpp LibytnefHelper.cpp LibytnefNestedHelper.cpp LibytnefVCard.cpp LibytnefNestedItems.cpp)
