#include "tools/enhancer_eval/eval_manifest.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tools/enhancer_eval/eval_files.h"
#include "tools/enhancer_eval/stereo_wav.h"

namespace {

const char kHeader[] = "id\tnoise_type\tsnr_db\tnoisy\tclean\tnoise\tspeaker";
constexpr size_t kColumns = 7;

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  // getline yields nothing after a final tab, so an empty field is added: "a\tb\t" gives three
  // fields, the last empty, and an empty line gives none.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// Names printed in tables and written to the results: printable ASCII
// without spaces, so that no row can break the output's columns.
bool is_plain_name(const std::string& text) {
  if (text.empty() || text.size() > kMaxNameLength) return false;
  for (const char c : text) {
    // Refuses space, control bytes and DEL; bytes above 0x7f fail too, whether char is signed
    // (negative, so at most ' ') or unsigned (above '~').
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

bool parse_snr(const std::string& text, double* snr) {
  // Taken before strtod because the isfinite check below refuses every infinity; no other spelling
  // of infinity is accepted.
  if (text == "inf") {
    *snr = INFINITY;
    return true;
  }
  char* end = nullptr;
  *snr = std::strtod(text.c_str(), &end);
  // The whole text must be read and the value finite: "5.5" and "-3" pass, while "5dB", "" and
  // "nan" fail.
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*snr);
}

// The real path of a WAV file the row names, once its header is checked.
bool find_wav(const std::string& folder, const std::string& relative, std::string* path,
              std::string* error) {
  std::string head;
  size_t size = 0;
  WavLayout layout;
  if (!resolve_inside(folder, relative, path, error) ||
      !read_file_head(*path, kWavHeadBytes, &head, &size, error)) {
    return false;
  }
  if (size > kMaxWavBytes) {
    *error = relative + ": larger than " + std::to_string(kMaxWavBytes) + " bytes";
    return false;
  }
  // The layout is only checked here, never kept.
  if (!parse_wav_layout(head, size, &layout, error)) {
    *error = relative + ": " + *error;
    return false;
  }
  return true;
}

bool parse_row(const std::string& line, const std::string& folder, EvalRow* row,
               std::string* error) {
  const std::vector<std::string> fields = split_tabs(line);
  if (fields.size() != kColumns) {
    *error = std::to_string(fields.size()) + " columns, not " + std::to_string(kColumns);
    return false;
  }
  row->id = fields[0];
  row->noise_type = fields[1];
  row->speaker = fields[6];
  if (!is_plain_name(row->id) || !is_plain_name(row->noise_type) ||
      !is_plain_name(row->speaker)) {
    *error = "id, noise type or speaker empty, too long or not plain text";
    return false;
  }
  // Infinity exactly when the noise type is "clean": a "fan" row with inf fails, and so does a
  // "clean" row with 10.
  if (!parse_snr(fields[2], &row->snr_db) || (std::isinf(row->snr_db) != row->clean_only())) {
    *error = "snr_db '" + fields[2] + "' is not a number (or inf for a clean row)";
    return false;
  }
  // The clean file is only looked at once the noisy one has passed.
  return find_wav(folder, fields[3], &row->noisy_path, error) &&
         find_wav(folder, fields[4], &row->clean_path, error);
}

}  // namespace

bool parse_eval_manifest(const std::string& text, const std::string& folder,
                         std::vector<EvalRow>* rows, std::string* error) {
  std::stringstream stream(text);
  std::string line;
  size_t number = 0;
  // On failure *rows keeps the rows parsed before the bad line.
  rows->clear();
  while (std::getline(stream, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.size() > kMaxManifestLine) {
      *error = where + "longer than " + std::to_string(kMaxManifestLine) + " bytes";
      return false;
    }
    if (number == 1) {
      // Compared byte for byte, so a header ending in a carriage return does not match.
      if (line != kHeader) {
        *error = where + "not the manifest header";
        return false;
      }
      continue;
    }
    // Blank lines still advance `number`, so errors name the line as it stands in the file.
    if (line.empty()) continue;
    if (rows->size() == kMaxManifestRows) {
      *error = where + "more than " + std::to_string(kMaxManifestRows) + " rows";
      return false;
    }
    EvalRow row;
    if (!parse_row(line, folder, &row, error)) {
      *error = where + *error;
      return false;
    }
    rows->push_back(row);
  }
  // Only text with no lines at all fails here; a manifest with just the header passes with no
  // rows.
  if (number == 0) *error = "empty manifest";
  return number > 0;
}

bool load_eval_manifest(const std::string& path, std::vector<EvalRow>* rows,
                        std::string* error) {
  std::string text;
  if (!read_whole_file(path, kMaxManifestBytes, &text, error)) return false;
  const size_t slash = path.rfind('/');
  // "data/eval/manifest.tsv" gives "data/eval/", keeping the slash, while a bare "manifest.tsv"
  // gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return parse_eval_manifest(text, folder, rows, error);
}
