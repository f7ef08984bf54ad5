#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Speech for the transcription tests: sentences spoken by espeak-ng (its
// US-English voice "en-us+f2", 160 words a minute) as 16 kHz 16-bit mono
// PCM, and how far a transcript is from them.

// Five sentences of a talk: the recogniser's tests and its bench hear them.
inline constexpr const char* kTalkSentences[] = {
    "please turn to the next slide of the presentation",
    "our sales grew by ten percent in the first quarter of this year",
    "the quick brown fox jumps over the lazy dog",
    "thank you all for coming to the meeting today",
    "we will discuss the budget and the schedule for the new project",
};

// False (the test should skip) when espeak-ng or sox is missing.
bool can_speak();
// `text` spoken; empty when espeak-ng or sox fails.
std::vector<int16_t> spoken(const std::string& text);
// `text` spoken by espeak-ng's `voice` (such as "en-us+m3") at `speed`
// words a minute.
std::vector<int16_t> spoken(const std::string& text, const std::string& voice, int speed = 160);
// `ms` milliseconds of silence.
std::vector<int16_t> silence(int ms);
// A talk: `lead_ms` of silence, then each of `sentences` spoken and followed
// by `pause_ms` of silence.
std::vector<int16_t> spoken_talk(const std::vector<std::string>& sentences, int lead_ms,
                                 int pause_ms);
// False (the test should skip) when Debian's pocketsphinx-en-us is missing.
bool have_recognition_model();

// Lower-case words, without punctuation.
std::vector<std::string> words_of(const std::string& text);
// The word error rate of `transcript` against `reference`: substitutions,
// deletions and insertions (the fewest that turn one into the other) over
// the reference's word count.
double word_error_rate(const std::string& reference, const std::string& transcript);
