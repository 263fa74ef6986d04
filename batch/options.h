// The option words of TEV: the 46-row option table with its help texts, the
// test of command-line words against it, and whether the file-area work is
// due.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/utility.h"
#include "core/version.h"

struct OptionRow {
  const char* word;  // upper case, at most 24 characters
  const char* help;  // the text of the help pages
  int page;          // the help page that lists the word
};

inline constexpr int kOptionCount = 46;
// Rows 0-21 are the file-area words.
inline constexpr int kFileAreaOptionRows = 22;

// The option table, in row order.
const std::array<OptionRow, kOptionCount>& option_table();

// The part of a command-line word that names the option: cut at its first
// '[', what follows its last '-' and then its last '/', cut at its first
// digit, upper-cased.  "-sort[1-5]" gives "SORT", "OKFILE100" "OKFILE".
std::string option_base_word(std::string_view word);

// True when `word` is exactly one of the 46 option words.
bool is_option_word(std::string_view word);

// The words of a command line that are no option words, each as typed in
// quotes and the list trimmed: "'SORTS' '-?'".  Empty when all are options.
std::string incorrect_parameters(const CommandLine& cmd);

// The file-area work is due with no words at all, or when a word contains
// one of the file-area words.
bool file_area_work_due(const CommandLine& cmd);
