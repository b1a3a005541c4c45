# The readers of outside bytes (MIME, TNEF, RTF), shared by the library and the fuzz targets (tests/fuzz),
# and the MIME layer and text helpers of the content core they use (built into vantor_content there).
set(VANTOR_RAW_PARSER_SOURCES
  RtfText.cpp FileBytes.cpp
  Ytnef.cpp LibytnefItem.cpp LibytnefHelper.cpp LibytnefNestedHelper.cpp LibytnefVCard.cpp LibytnefNestedItems.cpp)
set(VANTOR_RAW_PARSER_TEXT_SOURCES
  ../Parsing/MimeMessage.cpp ../Parsing/MimeNesting.cpp ../Parsing/CVTMimePartUtility.cpp
  ../../Core/Utilities/AsciiText.cpp ../Text/CharsetDecoding.cpp ../Text/HeaderText.cpp ../Text/TransferDecoding.cpp
  ../../Platform/Google/Base64Url.cpp ../../Platform/Google/UrlCoding.cpp)
