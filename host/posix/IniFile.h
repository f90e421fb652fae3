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
#include <type_traits>

// Copies the value of key in the file at path into buffer, cut to size - 1
// characters and terminated. Returns 1 when the key is there, 0 otherwise
// (also when the file can't be read).
int IniLookup(const char* path, const char* key, char* buffer, int size);

// Drops the parsed files kept by IniLookup.
void IniForget();

// The parser itself: the value of key in the text, if the text has it.
bool IniFind(std::string_view text, std::string_view key, std::string* value);

// A key name in the form in which key names compare (A-Z as a-z).
std::string IniFoldKey(std::string_view key);

// The parser's walk over a file's text, which the lookup and IniFind use:
// fn(context, line, key, value) for each key line in order, line counted
// from 1, key and value as the lookup takes them (blanks and quotes gone);
// every key line, also a later one of the same key. Stops when fn returns true.
using IniEntryFn = bool (*)(void* context, int line, std::string_view key, std::string_view value);
// What the walk makes of a line that is meant as a setting but gives none
// (it is passed over), or of a value that is read otherwise than it looks.
enum IniFault : int {
    IniNoEquals,      // no '=' on the line
    IniNoKey,         // nothing before the '='
    IniOpenSection,   // a '[' without its ']'
    IniOpenQuote,     // the value opens a quote it does not close: read with it
};
// fault(context, line, what, text) for each such line, the line without its
// surrounding blanks; the walk goes on.
using IniFaultFn = void (*)(void* context, int line, IniFault what, std::string_view text);
void IniWalk(std::string_view text, IniEntryFn fn, void* context, IniFaultFn fault = nullptr);

// The same for any callable: IniForEachEntry(text, [&](int line, auto key, auto value) { ...; return false; }).
template <typename Fn>
void IniForEachEntry(std::string_view text, Fn&& fn) {
    using F = std::remove_reference_t<Fn>;
    IniWalk(
        text,
        [](void* context, int line, std::string_view key, std::string_view value) {
            return static_cast<bool>((*static_cast<F*>(context))(line, key, value));
        },
        &fn);
}

// Reads the whole file at path as the lookup does: opened without blocking
// and read only when it is a regular file of at most HostIniMaxBytes. False
// when it can't be (errno EFBIG for a larger one).
bool IniReadFile(const char* path, std::string* text);
