# The readers of outside bytes (MIME, TNEF, RTF), shared by the library and the fuzz targets (tests/fuzz),
# and the text helpers of the content core they use.
set(VANTOR_RAW_PARSER_SOURCES
  TextEncoding.cpp RtfText.cpp MimeMessage.cpp
  Ytnef.cpp LibytnefItem.cpp LibytnefHelper.cpp LibytnefNestedHelper.cpp LibytnefVCard.cpp LibytnefNestedItems.cpp)
set(VANTOR_RAW_PARSER_TEXT_SOURCES
  ../Text/AsciiText.cpp ../Text/CharsetDecoding.cpp ../Text/HeaderText.cpp ../Text/TransferDecoding.cpp
  ../../Platform/Google/Base64Url.cpp)
