// The INI lookup that every host gives the plug-in (HostReadIniKey).
//
// Syntax: "Key = Value" lines; [sections] are allowed and ignored; a line
// whose first non-blank is ';' or '#' is a comment; key names compare without
// regard to case; the first occurrence of a key wins; the value is the rest of
// the line without surrounding blanks, and a value wrapped in double quotes
// keeps its inner blanks (the quotes go); CR LF or LF line ends; bytes 128-255
// pass unchanged; a UTF-8 byte-order mark at the start of the file is
// skipped. A file is parsed once and kept until it changes.
#pragma once

#include <string>
#include <string_view>

// Copies the value of key in the file at path into buffer, cut to size - 1
// characters and terminated. Returns 1 when the key is there, 0 otherwise
// (also when the file can't be read).
int IniLookup(const char* path, const char* key, char* buffer, int size);

// Drops the parsed files kept by IniLookup.
void IniForget();

// The parser itself: the value of key in the text, if the text has it.
bool IniFind(std::string_view text, std::string_view key, std::string* value);
