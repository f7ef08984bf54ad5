/*
 * Describes the service's protocol for a person at the console. One table gives each request its
 * data members, the outgoing message that answers it and a note. A second table gives every
 * outgoing message a meaning and says whether the service sends it unasked. request_guide finds a
 * request through request_kind, request_list prints every request on one line each, and
 * notification_meaning answers only for notifications.
 */
#include "tools/zelpractl/protocol_guide.h"

#include <iomanip>
#include <sstream>

namespace {

// Rows are indexed by RequestKind: request_guide returns the row at the index request_kind gives.
// Each row must therefore sit at its own kind's position, in the enum's order.
const RequestGuide kRequests[kRequestCount] = {
    {kReqStartRecorder,
     "data_path (folder, percent-encoded), folderId, record_settings {compress, noise, gain, "
     "autoTran}, userId",
     kOutStartRecorder, "then stop_recorder with recordLength 0 when the file cannot be made"},
    {kReqStopRecorder, "", kOutStopRecorder, ""},
    {kReqPauseRecorder, "", kOutPauseRecorder, ""},
    {kReqResumeRecorder, "", kOutResumeRecorder, ""},
    {kReqStartOrna, "", kNoAnswer, "the voice console reports start_orna, stop_orna, orna_result"},
    {kReqStopOrna, "", kNoAnswer, ""},
    {kReqDevStatus, "", kOutHckDevStatus, ""},
    {kReqKeepalive, "", kOutKeepalive, "any request keeps the service alive for 30 s"},
    {kReqRecTime, "", kOutRecTime, ""},
    {kReqAppExit, "", kNoAnswer,
     "stops the link; stop_recorder first while recording, hck_dev_status without the dongle"},
    {kReqOtaStart, "data_path (firmware package, percent-encoded)", kOutHckOtaProgress,
     "one per step; 11 and 12 are failures"},
    {kReqOtaVersionCheck, "", kOutHckOtaVersion, "once the pen has reported its four versions"},
    {kReqStorageCheck, "", kOutHckStorageCheck, ""},
    {kReqLaserSwitch, "type (0 to 4), preview", kNoAnswer, ""},
    {kReqCdromSwitch, "type (0 or 1)", kNoAnswer, ""},
};

// A reply's meaning is left out: it answers what the person typed.
struct MessageMeaning {
  OutgoingName name;
  // True for messages the service sends unasked; notification_meaning skips rows where it is
  // false.
  bool notification;
  const char* meaning;
};

const MessageMeaning kMeanings[] = {
    {kOutStartRecorder, false, "the recording started: its start time and folder"},
    {kOutStopRecorder, false, "the recording ended: its length in ms (0: nothing was recorded)"},
    {kOutPauseRecorder, false, "the recording is paused: its length so far"},
    {kOutResumeRecorder, false, "the recording goes on"},
    {kOutKeepalive, false, "the service is alive"},
    {kOutVadCapture, true, "a slide snapshot was saved"},
    {kOutStartOrna, true, "the voice console is listening"},
    {kOutStopOrna, true, "the voice console is idle"},
    {kOutOrnaResult, true, "the voice console recognised something"},
    {kOutRecTime, false, "the recording's length so far"},
    {kOutRtasrResult, true, "a transcribed sentence"},
    {kOutRtasrTimeout, true, "the transcription server timed out; the service reconnects"},
    {kOutHckStartRecorder, true, "the pen's record key: answer with start_recorder to record"},
    {kOutHckStopRecorder, true, "the pen's record key again: answer with stop_recorder to stop"},
    {kOutHckStartOrna, true, "the pen's voice key: answer with start_orna for the voice console"},
    {kOutHckStopOrna, true, "the pen's voice key released: answer with stop_orna"},
    {kOutHckDevLoss, true, "the pen reports its record key lost"},
    {kOutHckDevArrival, true, "the dongle is connected (with the pen's serial number once known)"},
    {kOutHckDevInitFailure, true, "the dongle could not be opened"},
    {kOutHckDevRemove, true, "the dongle was unplugged"},
    {kOutHckDevStatus, true, "battery, radio signal and whether a recording runs"},
    {kOutHckBleLinked, true, "the pen's radio link is up"},
    {kOutHckOtaVersion, true, "the pen's highest firmware version"},
    {kOutHckOtaProgress, true, "a firmware update step (11, 12: failed)"},
    {kOutHckStorageCheck, true, "the pen's storage: used and remaining"},
    {kOutHckLaserSwitch, true, "the pen changed its pointer mode"},
    {kOutHckLaserDoubleClick, true, "the pen's button was pressed three times"},
    {kOutHckMouseStart, true, "a pointer effect started at a position"},
    {kOutHckMouseEnd, true, "a pointer effect ended at a position"},
};
// The build fails when OutgoingName gains or loses a message without a matching row here. Only the
// count is checked, so each message needs exactly one row.
static_assert(sizeof kMeanings / sizeof *kMeanings == kOutgoingCount,
              "every outgoing message has a meaning");

// Builds the answer column: "nothing" for kNoAnswer, else the answering message's name, then the
// note in parentheses when there is one. The keepalive row, for example, ends in " (any request
// keeps the service alive for 30 s)".
std::string answer_text(const RequestGuide& guide) {
  std::string text = guide.answer == kNoAnswer ? "nothing" : kOutgoingNames[guide.answer];
  if (*guide.note) text += std::string(" (") + guide.note + ")";
  return text;
}

}  // namespace

const RequestGuide* request_guide(const std::string& name) {
  const int32_t kind = request_kind(name);
  // kReqUnknown becomes null here instead of being used as an index into the table.
  return kind == kReqUnknown ? nullptr : &kRequests[kind];
}

std::string request_list() {
  std::ostringstream out;
  for (const RequestGuide& guide : kRequests) {
    // Names are left-aligned in 18 columns so the data columns line up, and a longer name only
    // pushes its own line wider. Empty data prints as "none".
    out << std::left << std::setw(18) << kRequestNames[guide.kind]
        << " data: " << (*guide.data ? guide.data : "none") << "; answer: " << answer_text(guide)
        << "\n";
  }
  return out.str();
}

std::string notification_meaning(const std::string& name) {
  for (const MessageMeaning& m : kMeanings) {
    // A reply's name finds its row but fails the notification test, so it falls through to "" like
    // an unknown name.
    if (m.notification && name == kOutgoingNames[m.name]) return m.meaning;
  }
  return "";
}
