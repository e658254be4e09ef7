#pragma once
// String helpers of the file systems and the configuration texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace StringTools {

// The value of one hexadecimal digit (either case), -1 for any other character.
int HexValue(char c);

// The name with "^" and the key as "%08X" inserted before its first "." (or
// appended when it has none). False when the buffer is too small (it then
// holds what fits, terminated).
bool ComposeKeyedName(char* buffer, size_t size, const char* name, uint32_t key);
// When the nine characters before the first "." (or the end) are "^" and
// eight hexadecimal digits, answers the key and removes them from the name;
// otherwise answers 0 and leaves the name. key (optional) receives the answer.
uint32_t SplitKeyedName(uint32_t* key, char* name);

bool StartsWith(const char* text, const char* prefix);
// The last occurrence of the suffix ends exactly at the end of the text.
bool EndsWith(const char* text, const char* suffix);
bool EndsWithNoCase(const char* text, const char* suffix);

// CRC-64 (ECMA-182) of the name's characters turned to lower case.
uint64_t NameHash(const char* name);

// Replaces whole-word occurrences (no letter just before or after).
void ReplaceWord(std::string& text, const char* word, const char* value);

// Words separated by any of the separator characters; a word beginning with
// a double quote runs to the next double quote.
void Split(const char* text, std::vector<std::string>& words, const char* separators);

// "*.*" (any case) becomes "*"; then every character is turned to lower case.
void ToLowerPattern(std::string& pattern);
void ToLowerPattern(char* pattern);

enum ValidateNameResult : int {
    NameMissing = 0,
    NameEmpty = 1,
    NameTooLong = 2,         // 256 characters or more
    NameBadCharacter = 3,    // \ / : * ? " < > |
    NameSpaceAtEdge = 4,
    NameEndsWithDot = 5,
    NameValid = 6,
};
int ValidateName(const char* name);

}  // namespace StringTools
