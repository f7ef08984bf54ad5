#pragma once
#include <string>
#include <vector>

// The spoken commands the engine knows: each a name the client acts on
// ("next_slide") and the phrases that say it ("next slide", "next page").
// Pure; safe from any thread.
namespace orna {

struct CommandPhrases {
  std::string command;
  std::vector<std::string> phrases;  // lower-case words separated by single spaces
};

// A JSGF grammar that accepts exactly one of the phrases.
std::string command_grammar_jsgf(const std::vector<CommandPhrases>& commands);

// The command whose phrase `words` is; empty when none is.
std::string command_for(const std::vector<CommandPhrases>& commands, const std::string& words);

// True when `phrase` can go into a grammar: words of lower-case letters and
// apostrophes, separated by single spaces, at most kMaxPhraseLength bytes.
constexpr size_t kMaxPhraseLength = 64;
bool is_phrase(const std::string& phrase);

}  // namespace orna
