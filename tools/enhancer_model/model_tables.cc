/*
 * Loads a trained model from a folder of raw table files. read_model_tables takes each table in
 * table order and finds its destination by trying the typed views until one is non-null. It then
 * reads exactly that table's byte count from its file. After all tables are in, it checks that
 * floats are finite and normalisation variances positive. Finally it parses the assembled buffer
 * with the runtime parser.
 */
#include "tools/enhancer_model/model_tables.h"

#include <cctype>
#include <cmath>
#include <fstream>

namespace {

bool read_exactly(const std::string& path, uint8_t* out, size_t bytes,
                  std::string* error) {
  // Opening at the end makes tellg report the file size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  // Any size other than the exact table size is refused, whether shorter or longer.
  if (in.tellg() != static_cast<std::streamoff>(bytes)) {
    *error = path + ": expected " + std::to_string(bytes) + " bytes";
    return false;
  }
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(bytes))) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool floats_finite(ModelBuilder* model, std::string* error) {
  for (int id = 0; id < kModelTableCount; ++id) {
    const float* values = model->floats(ModelTableId(id));
    // A null float view means the table holds another element type, so it is skipped.
    if (values == nullptr) continue;
    for (uint32_t i = 0; i < model->count(ModelTableId(id)); ++i) {
      if (!std::isfinite(values[i])) {
        *error = std::string(kEnhancerModelTables[id].name) + ": not finite";
        return false;
      }
    }
  }
  const float* norm = model->floats(kBlockNormalisation);  // gain, offset, mean, variance
  for (int block = 0; block < 3; ++block) {
    for (int c = 0; c < 256; ++c) {
      // The negated comparison rejects zero and negative variances.
      if (!(norm[block * 1024 + 768 + c] > 0.0f)) {
        *error = "block normalisation: a variance is not positive";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::string table_file_name(ModelTableId id) {
  std::string name = kEnhancerModelTables[id].name;
  for (char& c : name) {
    // Every character that is not a letter or digit, spaces and hyphens included, becomes an
    // underscore.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + ".bin";
}

bool read_model_tables(const std::string& dir, ModelBuilder* model,
                       std::string* error) {
  for (int id = 0; id < kModelTableCount; ++id) {
    const ModelTableLayout& layout = kEnhancerModelTables[id];
    const size_t bytes = layout.count * model_element_bytes(layout.element);
    uint8_t* at = reinterpret_cast<uint8_t*>(model->floats(ModelTableId(id)));
    if (at == nullptr) at = reinterpret_cast<uint8_t*>(model->int32s(ModelTableId(id)));
    if (at == nullptr) at = reinterpret_cast<uint8_t*>(model->int16s(ModelTableId(id)));
    if (at == nullptr) at = reinterpret_cast<uint8_t*>(model->int8s(ModelTableId(id)));
    if (!read_exactly(dir + "/" + table_file_name(ModelTableId(id)), at, bytes,
                      error)) {
      return false;
    }
  }
  if (!floats_finite(model, error)) return false;
  EnhancerModel parsed;
  // Any failure of this final parse is reported with the band-map message, since the earlier
  // checks have already passed.
  if (!enhancer_model_parse(model->bytes().data(), model->size(), &parsed)) {
    *error = "band map reaches outside the bands";
    return false;
  }
  return true;
}
