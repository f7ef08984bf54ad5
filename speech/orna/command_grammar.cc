/*
 * Builds a JSGF grammar from the command phrases, maps recognised words back to a command name,
 * and checks that a phrase is fit to go into the grammar.
 */
#include "speech/orna/command_grammar.h"

#include <algorithm>

namespace orna {

std::string command_grammar_jsgf(const std::vector<CommandPhrases>& commands) {
  std::string alternatives;
  for (const CommandPhrases& command : commands) {
    for (const std::string& phrase : command.phrases) {
      // The phrases of all commands become one flat list of alternatives, e.g. "next slide | next
      // page | previous slide".
      if (!alternatives.empty()) alternatives += " | ";
      alternatives += phrase;
    }
  }
  return "#JSGF V1.0;\ngrammar commands;\npublic <command> = " + alternatives + ";\n";
}

std::string command_for(const std::vector<CommandPhrases>& commands, const std::string& words) {
  for (const CommandPhrases& command : commands) {
    const auto& p = command.phrases;
    // The words must equal a whole phrase; a phrase listed under two commands yields the first of
    // them.
    if (std::find(p.begin(), p.end(), words) != p.end()) return command.command;
  }
  return {};
}

bool is_phrase(const std::string& phrase) {
  if (phrase.empty() || phrase.size() > kMaxPhraseLength) return false;
  if (phrase.front() == ' ' || phrase.back() == ' ') return false;
  if (phrase.find("  ") != std::string::npos) return false;
  return std::all_of(phrase.begin(), phrase.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || c == '\'' || c == ' '; });
}

}  // namespace orna
