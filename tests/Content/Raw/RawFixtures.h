#pragma once
#include <map>
#include <string>

#include "TnefWriter.h"

namespace vantor::test {

// The TNEF files the tests read, written by TnefWriter.
namespace tnef_fixture {
TnefWriter plain_message();         // sender, subject, date, compressed RTF body, one file attachment
TnefWriter named_attachments();     // long, Unicode, path-like and missing names
TnefWriter meeting_request();       // the file is itself a meeting request
TnefWriter meeting_cancellation();  // a cancelled meeting
TnefWriter task();                  // the file is itself a task
TnefWriter contact();               // the file is itself a contact card
TnefWriter note_with_nested_items();  // a note whose attachments embed a contact and a task
TnefWriter nested_chain(int levels);  // notes embedded in notes, `levels` deep
std::string long_name();            // the 300-character name of named_attachments()
}  // namespace tnef_fixture

// The .eml files the tests read.
namespace eml_fixture {
std::string multipart_message();   // alternative text and HTML, inline image, attachments, nested message
std::string calendar_message();    // a message whose main part is text/calendar
std::string encoded_names();       // RFC 2047 subject, display names and file names
std::string without_from();        // no From header
std::string cc_without_mailbox();  // a Cc address without a mailbox
std::string nested_messages(int levels);    // message/rfc822 parts, each inside the last, `levels` deep
std::string nested_multiparts(int levels);  // multipart/mixed parts, each the first part of the last
}  // namespace eml_fixture

// Every fixture by a file name ending in .tnef or .eml (seeds of the fuzz targets).
std::map<std::string, Bytes> all_fixtures();

}  // namespace vantor::test
