#pragma once
#include <string>

#include "tools/enhancer_model/model_builder.h"

// Trained models arrive from the training scripts as one raw little-endian
// file per table in a folder, named after the table (table_file_name).

// "block 2 first-layer bias" → "block_2_first_layer_bias.bin".
std::string table_file_name(ModelTableId id);

// Fills *model from the files in dir. Every table must be present with
// exactly its layout's size; floats must be finite, normalisation variances
// positive, and the band map must fit the bands. On failure returns false
// with a reason in *error.
bool read_model_tables(const std::string& dir, ModelBuilder* model,
                       std::string* error);
