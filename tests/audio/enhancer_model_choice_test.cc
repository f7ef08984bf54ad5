/*
 * Checks how EnhancerModelChoice picks a model from the settings file's [enhancer] model value and
 * the program folder. A named file is used only when it is a well-formed model; any other value
 * falls back to the built-in model with a refusal reason and two log lines. Without a setting, the
 * default file beside the program is used. Each case builds a fresh ModelFiles folder, writes the
 * files and settings it needs, and constructs the choice under a LogCapture. It also checks that
 * the tables are read once, that read_enhancer_model_file refuses NUL paths, and that ids follow
 * table contents.
 */
#include "audio/enhancer_model_choice.h"
#include "audio/enhancer_model_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "tests/service/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

// A program folder and a settings file in a fresh folder; the program
// folder holds the default model file unless a case removes it.
class ModelFiles {
 public:
  // program_ keeps its trailing "/" so default_file can append the name directly. A valid default
  // model is always written, so a refused case proves the choice did not quietly take the default
  // file instead.
  ModelFiles() : program_(folder_.path() + "/bin/"), settings_(folder_.path() + "/settings.ini") {
    mkdir(program_.c_str(), 0700);
    EXPECT_TRUE(neutral_model().write(default_file()));
  }
  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  std::string default_file() const { return program_ + EnhancerModelChoice::kDefaultFileName; }
  // Rewrites the whole settings file with one section. The value goes out as it stands, so
  // embedded NUL and control bytes reach the file.
  void set_model(const std::string& value) const {
    std::ofstream(settings_, std::ios::binary) << "[enhancer]\nmodel = " << value << "\n";
  }
  const std::string& program() const { return program_; }
  const std::string& settings() const { return settings_; }

 private:
  TempFolder folder_;
  std::string program_;
  std::string settings_;
};

// Compares table pointers, not contents, so it is true only when both models point into the same
// storage; against enhancer_default_model() this means the built-in tables themselves are handed
// out.
bool same_tables(const EnhancerModel& a, const EnhancerModel& b) {
  for (int id = 0; id < kModelTableCount; ++id) {
    if (a.table[id] != b.table[id]) return false;
  }
  return true;
}

void write_model(const ModelBuilder& model, const std::string& path) {
  EXPECT_TRUE(model.write(path)) << path;
}

// A file the settings name is used when it is a model; anything else leaves
// the built-in model with the reason, and never the default file instead.
TEST(EnhancerModelChoice, UsesANamedModelFileOrTheBuiltInOneWithTheReason) {
  // A fixed seed keeps the cases reproducible, and the accepted case relies on this model's id
  // differing from the built-in one.
  const ModelBuilder trained_like = random_model(11);
  struct Case {
    const char* what;
    // Prepares the files and returns the setting's value.
    std::function<std::string(const ModelFiles&)> prepare;
    // Matched as a substring of the full reason, so the case need not spell out the path.
    const char* refusal;  // a part of the reason; empty when the file is used
  } cases[] = {
      {"a model file",
       [&](const ModelFiles& f) {
         write_model(trained_like, f.path("mine.zemd"));
         return f.path("mine.zemd");
       },
       ""},
      {"a missing file", [](const ModelFiles& f) { return f.path("absent.zemd"); },
       "not used: no such file"},
      {"a symbolic link to a model",
       [&](const ModelFiles& f) {
         write_model(trained_like, f.path("target.zemd"));
         // The link's target is itself a valid model, so the refusal can only come from the link.
         EXPECT_EQ(symlink(f.path("target.zemd").c_str(), f.path("link.zemd").c_str()), 0);
         return f.path("link.zemd");
       },
       "not used: a symbolic link"},
      {"a folder",
       [](const ModelFiles& f) {
         mkdir(f.path("folder.zemd").c_str(), 0700);
         return f.path("folder.zemd");
       },
       "not used: a folder"},
      {"a FIFO nobody writes to",
       [](const ModelFiles& f) {
         // Opening a FIFO with no writer for reading blocks, so the choice has to refuse it by its
         // type for this case to finish.
         EXPECT_EQ(mkfifo(f.path("fifo.zemd").c_str(), 0600), 0);
         return f.path("fifo.zemd");
       },
       "not used: a FIFO"},
      {"a file one byte short",
       [&](const ModelFiles& f) {
         // The expected reason assumes a full model is 926736 bytes, so this file has 926735.
         const size_t size = trained_like.size() - 1;
         std::ofstream(f.path("short.zemd"), std::ios::binary)
             .write(reinterpret_cast<const char*>(trained_like.bytes().data()), size);
         return f.path("short.zemd");
       },
       "wrong size: 926735 bytes, a model has 926736"},
      {"a file one byte long",
       [&](const ModelFiles& f) {
         write_model(trained_like, f.path("long.zemd"));
         // The appended byte makes 926737 bytes.
         std::ofstream(f.path("long.zemd"), std::ios::binary | std::ios::app) << 'x';
         return f.path("long.zemd");
       },
       "wrong size: 926737 bytes"},
      {"a wrong magic",
       [&](const ModelFiles& f) {
         std::ofstream out(f.path("magic.zemd"), std::ios::binary);
         // Only the first four bytes change; the rest of the model is copied unchanged, so the
         // size check passes and only the header check refuses it.
         out << "ZEMF";
         out.write(reinterpret_cast<const char*>(trained_like.bytes().data()) + 4,
                   trained_like.size() - 4);
         return f.path("magic.zemd");
       },
       "not an enhancer model (bad header or band map)"},
      {"a band map outside the bands",
       [](const ModelFiles& f) {
         ModelBuilder bad = neutral_model();
         // Index 128 lies past the bands, as the RejectsBrokenData cases also show.
         bad.int32s(kBandIndex)[40] = 128;
         write_model(bad, f.path("bands.zemd"));
         return f.path("bands.zemd");
       },
       "not an enhancer model (bad header or band map)"},
      {"a weight that is not a number",
       [](const ModelFiles& f) {
         ModelBuilder bad = neutral_model();
         // Size and header stay correct, so only the finiteness check can catch this.
         bad.floats(kHead2OutputBias)[7] = NAN;
         write_model(bad, f.path("nan.zemd"));
         return f.path("nan.zemd");
       },
       "a table holds a number that is not finite"},
      {"a relative path",
       [&](const ModelFiles& f) {
         write_model(trained_like, f.path("mine.zemd"));
         // A valid model sits at the folder path, but the setting names it relatively, so it is
         // refused anyway.
         return std::string("mine.zemd");
       },
       "[enhancer] model mine.zemd is not an absolute path"},
      {"a NUL byte in the path",
       [&](const ModelFiles& f) {
         write_model(trained_like, f.path("mine.zemd"));
         // The part before the NUL names a valid model, so a path cut at the NUL would load a file
         // the setting never named.
         return f.path("mine.zemd") + std::string(1, '\0') + "x";
       },
       "[enhancer] model holds control characters"},
      {"a control character in the path",
       [](const ModelFiles& f) { return f.path("mi\x01ne.zemd"); },
       "[enhancer] model holds control characters"},
  };
  const std::string builtin_id = enhancer_model_id(enhancer_default_model());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case keeps files from one case out of the next.
    ModelFiles files;
    const std::string value = c.prepare(files);
    files.set_model(value);
    // The capture must exist before the choice is built, because the constructor writes the log
    // lines checked below.
    LogCapture log;
    const EnhancerModelChoice choice(files.settings(), files.program());
    const std::vector<std::string> lines = log.lines();
    // An empty refusal marks the accepted case, which logs exactly one line naming the file and
    // its id.
    if (*c.refusal == '\0') {
      EXPECT_EQ(choice.file(), value);
      EXPECT_EQ(choice.refusal(), "");
      EXPECT_EQ(choice.id(), enhancer_model_id(choice.model()));
      EXPECT_NE(choice.id(), builtin_id);
      EXPECT_EQ(lines, std::vector<std::string>{"enhancer model: " + value + " (id " +
                                                choice.id() + ")\n"});
    } else {
      EXPECT_EQ(choice.file(), "");
      EXPECT_NE(choice.refusal().find(c.refusal), std::string::npos) << choice.refusal();
      // A refused choice must hand out the built-in tables and id, and log the reason followed by
      // the built-in line.
      EXPECT_TRUE(same_tables(choice.model(), enhancer_default_model()));
      EXPECT_EQ(choice.id(), builtin_id);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], choice.refusal() + "; the built-in model runs\n");
      EXPECT_EQ(lines[1], "enhancer model: built-in (id " + builtin_id + ")\n");
    }
  }
}

// The tables the choice hands out are the file's own, read once: changing
// the file afterwards changes nothing.
TEST(EnhancerModelChoice, HandsOutTheTablesOfTheFileItRead) {
  // The file is overwritten with another random model after the choice is built. Comparing
  // contents against a parse of the first bytes shows the choice kept its own copy.
  ModelFiles files;
  const ModelBuilder written = random_model(12);
  write_model(written, files.path("mine.zemd"));
  files.set_model(files.path("mine.zemd"));
  const EnhancerModelChoice choice(files.settings(), files.program());
  write_model(random_model(13), files.path("mine.zemd"));

  EnhancerModel expected;
  ASSERT_TRUE(enhancer_model_parse(written.bytes().data(), written.size(), &expected));
  for (int id = 0; id < kModelTableCount; ++id) {
    // Bytes per table are count times element size, since tables differ in element type.
    const ModelTableLayout& t = kEnhancerModelTables[id];
    EXPECT_EQ(std::memcmp(choice.model().table[id], expected.table[id],
                          t.count * model_element_bytes(t.element)),
              0)
        << t.name;
  }
  EXPECT_EQ(choice.id(), enhancer_model_id(expected));
}

// Without the setting the model beside the executable is used, whether the
// folder is given with its trailing "/" or without; without that file, the
// built-in one, and the log says which file was missing.
TEST(EnhancerModelChoice, WithoutTheSettingTheFileBesideTheProgramIsUsed) {
  ModelFiles files;
  const ModelBuilder beside = random_model(14);
  write_model(beside, files.default_file());
  // The second program value drops the final "/". The settings file is never written, so there is
  // no setting and the default file is chosen.
  std::string folder = files.program();
  for (const std::string& program : {folder, folder.substr(0, folder.size() - 1)}) {
    const EnhancerModelChoice choice(files.settings(), program);
    EXPECT_EQ(choice.file(), files.default_file());
    EXPECT_EQ(choice.refusal(), "");
  }
  // With the default file gone and no setting, the reason names the default path and the built-in
  // id is used.
  ASSERT_EQ(unlink(files.default_file().c_str()), 0);
  const EnhancerModelChoice missing(files.settings(), files.program());
  EXPECT_EQ(missing.file(), "");
  EXPECT_EQ(missing.refusal(),
            "enhancer model " + files.default_file() + " not used: no such file");
  EXPECT_EQ(missing.id(), enhancer_model_id(enhancer_default_model()));
}

// A NUL byte would end the path early, at a file the caller never named.
TEST(EnhancerModelFile, RefusesAPathWithANulByte) {
  // On refusal, storage stays empty; the same path up to the NUL loads, and an empty return means
  // success.
  ModelFiles files;
  std::vector<uint32_t> storage;
  EnhancerModel model;
  const std::string cut_here = files.default_file() + std::string(1, '\0') + ".other";
  EXPECT_EQ(read_enhancer_model_file(cut_here, &storage, &model), "a path with a NUL byte");
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(read_enhancer_model_file(files.default_file(), &storage, &model), "");
}

// Ids tell models apart, and depend on the tables alone.
TEST(EnhancerModelChoice, IdsTellModelsApart) {
  // Two separate parses of equal bytes give equal ids, so the id comes from the table contents,
  // not from where they are stored.
  EnhancerModel a, b, a_again;
  const ModelBuilder neutral = neutral_model(), random = random_model(15), copy = neutral_model();
  ASSERT_TRUE(enhancer_model_parse(neutral.bytes().data(), neutral.size(), &a));
  ASSERT_TRUE(enhancer_model_parse(random.bytes().data(), random.size(), &b));
  ASSERT_TRUE(enhancer_model_parse(copy.bytes().data(), copy.size(), &a_again));
  EXPECT_EQ(enhancer_model_id(a).size(), 8u);
  EXPECT_NE(enhancer_model_id(a), enhancer_model_id(b));
  EXPECT_EQ(enhancer_model_id(a), enhancer_model_id(a_again));
  ModelBuilder one_weight = neutral_model();
  // A single int8 weight changed at index 1000 is enough to change the id.
  one_weight.int8s(kHead1Output)[1000] = 1;
  EnhancerModel c;
  ASSERT_TRUE(enhancer_model_parse(one_weight.bytes().data(), one_weight.size(), &c));
  EXPECT_NE(enhancer_model_id(a), enhancer_model_id(c));
}

}  // namespace
