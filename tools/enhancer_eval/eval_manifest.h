#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The evaluation set's manifest.tsv: a header line exactly
//   id	noise_type	snr_db	noisy	clean	noise	speaker
// then one tab-separated row per recording. `noisy` and `clean` name WAV
// files inside the manifest's folder (see stereo_wav.h); `snr_db` is a
// number or `inf` (clean-speech rows, noise type `clean`). The manifest is
// hostile input: lines, rows and fields are bounded, and a single bad row
// refuses the whole manifest. Safe from any thread.

constexpr size_t kMaxManifestBytes = 16u << 20;
constexpr size_t kMaxManifestLine = 4096;
constexpr size_t kMaxManifestRows = 100000;
constexpr size_t kMaxNameLength = 200;
// Bounds one WAV file (about ten minutes of the data set's audio).
constexpr size_t kMaxWavBytes = 40u << 20;
// The part of a WAV file that must hold every chunk before its samples.
constexpr size_t kWavHeadBytes = 4096;

struct EvalRow {
  std::string id, noise_type;
  double snr_db = 0;
  std::string noisy_path, clean_path;  // real paths inside the folder
  std::string speaker;

  bool clean_only() const { return noise_type == "clean"; }
};

// The rows of the manifest text `text`, whose folder is `folder`; each
// row's two WAV files are found and their headers checked. False, with the
// line and the reason in *error, for anything out of shape.
bool parse_eval_manifest(const std::string& text, const std::string& folder,
                         std::vector<EvalRow>* rows, std::string* error);

// Reads the manifest file at `path` (a regular file) and parses it.
bool load_eval_manifest(const std::string& path, std::vector<EvalRow>* rows,
                        std::string* error);
