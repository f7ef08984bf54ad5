/*
 * Formats scored rows into a per-row TSV, a table grouped by noise type and rounded SNR, the gate
 * lines and a per-SNR curve. select, groups and curve_tsv keep pointers into the caller's results
 * rather than copies, so that vector must not change while they are in use. mean_of skips NaN
 * scores, and number prints NaN as "nan", so a missing score shows instead of spoiling a mean. The
 * advantage and ESTOI gates look only at noisy rows from 0 to 10 dB. The attenuation gate looks
 * only at clean rows.
 */
#include "tools/enhancer_eval/eval_report.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace {

using RowFilter = std::function<bool(const RowResult&)>;
using RowValue = std::function<double(const RowResult&)>;

// kProcessed are the methods that change the signal; kIntelligibility keeps the unprocessed input
// as its baseline.
constexpr EvalMethod kProcessed[] = {kTrained, kNeutral, kSpeex};
constexpr EvalMethod kIntelligibility[] = {kNoisy, kTrained, kSpeex};

std::string number(double value, const char* format = "%.2f") {
  if (std::isnan(value)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Mean of `value` over `rows`, NaN values left out; NaN when none is left.
double mean_of(const std::vector<const RowResult*>& rows, const RowValue& value) {
  double sum = 0;
  int count = 0;
  for (const RowResult* r : rows) {
    const double v = value(*r);
    if (std::isnan(v)) continue;
    sum += v;
    ++count;
  }
  // For values 2, NaN and 4 the mean is 3; with no usable value it is NaN.
  return count ? sum / count : NAN;
}

std::vector<const RowResult*> select(const std::vector<RowResult>& results, const RowFilter& keep) {
  std::vector<const RowResult*> rows;
  for (const RowResult& r : results) {
    if (keep(r)) rows.push_back(&r);
  }
  return rows;
}

RowValue improvement(EvalMethod m) {
  return [m](const RowResult& r) { return r.scores.si_sdr_improvement_db(m); };
}
RowValue intelligibility(EvalMethod m) {
  return [m](const RowResult& r) { return r.scores.estoi[m]; };
}
RowValue attenuation(EvalMethod m) {
  return [m](const RowResult& r) { return r.scores.level_change_db[m]; };
}

// Rows grouped by noise type and whole-dB SNR, in that order.
using GroupKey = std::pair<std::string, double>;
std::map<GroupKey, std::vector<const RowResult*>> groups(const std::vector<RowResult>& results) {
  std::map<GroupKey, std::vector<const RowResult*>> by_group;
  for (const RowResult& r : results) {
    // SNRs are rounded, so 7.4 goes to 7 and 7.5 to 8; clean rows keep their infinite SNR and form
    // their own group. The map orders keys by noise type, then SNR.
    by_group[{r.row.noise_type, std::round(r.row.snr_db)}].push_back(&r);
  }
  return by_group;
}

std::string table_line(const GroupKey& key, const std::vector<const RowResult*>& rows) {
  // groups never makes an empty group, so front() exists; every row in a group shares its noise
  // type, so the first row decides for all.
  const bool clean = rows.front()->row.clean_only();
  char head[64];
  std::snprintf(head, sizeof head, "%-10s %5s %5zu ", key.first.c_str(),
                number(key.second, "%.0f").c_str(), rows.size());
  std::string line = head;
  const auto cell = [&line](const std::string& text) {
    char padded[32];
    std::snprintf(padded, sizeof padded, " %8s", text.c_str());
    line += padded;
  };
  // Clean rows have no noise to remove, so they show "-" for improvement and are the only rows
  // with an attenuation figure.
  for (const EvalMethod m : kProcessed) cell(clean ? "-" : number(mean_of(rows, improvement(m))));
  for (const EvalMethod m : kIntelligibility) cell(number(mean_of(rows, intelligibility(m)), "%.3f"));
  for (const EvalMethod m : kProcessed) cell(clean ? number(mean_of(rows, attenuation(m))) : "-");
  return line + "\n";
}

bool in_gate_range(const RowResult& r) {
  // Both ends are included.
  return !r.row.clean_only() && r.row.snr_db >= 0 && r.row.snr_db <= 10;
}

bool non_stationary(const std::string& noise) {
  return noise == "clicks" || noise == "fan" || noise == "keyboard" || noise == "reverb";
}

std::string verdict(bool pass, bool have_rows) {
  return !have_rows ? "FAIL (no rows)" : pass ? "PASS" : "FAIL";
}

// "trained − SpeexDSP" SI-SDR improvement over the gate's rows `keep` lets through.
std::string advantage_gate(const std::vector<RowResult>& results, const char* name,
                           const RowFilter& keep, double at_least) {
  const std::vector<const RowResult*> rows =
      select(results, [&keep](const RowResult& r) { return in_gate_range(r) && keep(r); });
  const double advantage = mean_of(rows, [](const RowResult& r) {
    // The noisy baseline cancels out of the two improvements, so a row with trained 12 dB,
    // SpeexDSP 9 dB and noisy 4 dB gives (12−4)−(9−4) = 3 dB.
    return r.scores.si_sdr_db[kTrained] - r.scores.si_sdr_db[kSpeex];
  });
  return "SI-SDRi trained - speex, " + std::string(name) + " (" + std::to_string(rows.size()) +
         " rows): " + number(advantage) + " dB, gate >= " + number(at_least, "%.0f") + " dB: " +
         verdict(advantage >= at_least, !rows.empty()) + "\n";
}

std::string estoi_gate(const std::vector<RowResult>& results) {
  const std::vector<const RowResult*> rows = select(results, in_gate_range);
  size_t lowered = 0;
  // The comparison adds 1 or 0; any comparison with a NaN ESTOI is false, so it is not counted.
  for (const RowResult* r : rows) lowered += r->scores.estoi[kTrained] < r->scores.estoi[kNoisy];
  return "rows where trained ESTOI < noisy ESTOI (" + std::to_string(rows.size()) +
         " rows): " + std::to_string(lowered) + ", gate 0: " +
         verdict(lowered == 0, !rows.empty()) + "\n";
}

std::string attenuation_gate(const std::vector<RowResult>& results) {
  const std::vector<const RowResult*> rows =
      select(results, [](const RowResult& r) { return r.row.clean_only(); });
  const double mean = mean_of(rows, attenuation(kTrained));
  double worst = NAN;
  // fmax ignores NaN, so `worst` takes the first real value and stays NaN only when there is none.
  for (const RowResult* r : rows) worst = std::fmax(worst, r->scores.level_change_db[kTrained]);
  return "clean-speech attenuation, trained (" + std::to_string(rows.size()) + " rows): mean " +
         number(mean) + " dB, worst " + number(worst) + " dB, gate mean <= 1 dB: " +
         verdict(mean <= 1, !rows.empty()) + "\n";
}

}  // namespace

// The SI-SDR and ESTOI columns cover all four methods, while improvement and level change cover
// only the processed three; the header and each row keep that same order.
std::string results_tsv(const std::vector<RowResult>& results) {
  std::string text = "id\tnoise_type\tsnr_db\tspeaker\tsamples";
  for (const char* name : kMethodNames) text += std::string("\tsi_sdr_") + name;
  for (const EvalMethod m : kProcessed) text += std::string("\tsi_sdri_") + kMethodNames[m];
  for (const char* name : kMethodNames) text += std::string("\testoi_") + name;
  for (const EvalMethod m : kProcessed) text += std::string("\tlevel_change_") + kMethodNames[m];
  text += "\n";
  for (const RowResult& r : results) {
    const RowScores& s = r.scores;
    // With "%g" a clean row's SNR prints as "inf", as the manifest spells it.
    text += r.row.id + "\t" + r.row.noise_type + "\t" + number(r.row.snr_db, "%g") + "\t" +
            r.row.speaker + "\t" + std::to_string(s.compared_samples);
    for (const double v : s.si_sdr_db) text += "\t" + number(v, "%.3f");
    for (const EvalMethod m : kProcessed) text += "\t" + number(s.si_sdr_improvement_db(m), "%.3f");
    for (const double v : s.estoi) text += "\t" + number(v, "%.4f");
    for (const EvalMethod m : kProcessed) text += "\t" + number(s.level_change_db[m], "%.3f");
    text += "\n";
  }
  return text;
}

std::string summary_table(const std::vector<RowResult>& results) {
  std::string text =
      "                       |  SI-SDR improvement dB   |        ESTOI             |"
      "  clean attenuation dB\n"
      "noise        snr  rows |  trained  neutral    speex |    noisy  trained    speex |"
      "  trained  neutral    speex\n";
  for (const auto& [key, rows] : groups(results)) text += table_line(key, rows);
  return text;
}

std::string gate_lines(const std::vector<RowResult>& results) {
  const auto any = [](const RowResult&) { return true; };
  const auto babble = [](const RowResult& r) { return r.row.noise_type == "babble"; };
  const auto other = [](const RowResult& r) { return non_stationary(r.row.noise_type); };
  // The thresholds are 3 dB over all noise, and 5 dB for babble and for the non-stationary types.
  return advantage_gate(results, "all noise at 0-10 dB", any, 3) +
         advantage_gate(results, "babble at 0-10 dB", babble, 5) +
         advantage_gate(results, "non-stationary (clicks, fan, keyboard, reverb) at 0-10 dB",
                        other, 5) +
         estoi_gate(results) + attenuation_gate(results);
}

// Clean rows are left out, and every noise type at the same rounded SNR is pooled into one point.
std::string curve_tsv(const std::vector<RowResult>& results) {
  std::map<double, std::vector<const RowResult*>> by_snr;
  for (const RowResult& r : results) {
    if (!r.row.clean_only()) by_snr[std::round(r.row.snr_db)].push_back(&r);
  }
  std::string text = "snr_db";
  for (const EvalMethod m : kProcessed) text += std::string("\t") + kMethodNames[m];
  text += "\n";
  for (const auto& [snr, rows] : by_snr) {
    text += number(snr, "%.0f");
    for (const EvalMethod m : kProcessed) text += "\t" + number(mean_of(rows, improvement(m)), "%.3f");
    text += "\n";
  }
  return text;
}
