#pragma once
#include <cstdint>
#include <string>

// The request names a client may send; a request's kind is its index here.
enum RequestKind : int32_t {
  kReqStartRecorder = 0,
  kReqStopRecorder,
  kReqPauseRecorder,
  kReqResumeRecorder,
  kReqStartOrna,
  kReqStopOrna,
  kReqDevStatus,
  kReqKeepalive,
  kReqRecTime,
  kReqAppExit,
  kReqOtaStart,
  kReqOtaVersionCheck,
  kReqStorageCheck,
  kReqLaserSwitch,
  kReqCdromSwitch,
  kRequestCount,
  kReqUnknown = 999,
};

extern const char* const kRequestNames[kRequestCount];

// Exact, case-sensitive lookup; kReqUnknown when `name` is not a request.
int32_t request_kind(const std::string& name);

// The names of the replies and notifications the service sends.
enum OutgoingName {
  kOutStartRecorder = 0,
  kOutStopRecorder,
  kOutPauseRecorder,
  kOutResumeRecorder,
  kOutKeepalive,
  kOutVadCapture,
  kOutStartOrna,
  kOutStopOrna,
  kOutOrnaResult,
  kOutRecTime,
  kOutRtasrResult,
  kOutRtasrTimeout,
  kOutHckStartRecorder,
  kOutHckStopRecorder,
  kOutHckStartOrna,
  kOutHckStopOrna,
  kOutHckDevLoss,
  kOutHckDevArrival,
  kOutHckDevInitFailure,
  kOutHckDevRemove,
  kOutHckDevStatus,
  kOutHckBleLinked,
  kOutHckOtaVersion,
  kOutHckOtaProgress,
  kOutHckStorageCheck,
  kOutHckLaserSwitch,
  kOutHckLaserDoubleClick,
  kOutHckMouseStart,
  kOutHckMouseEnd,
  kOutgoingCount,
};

extern const char* const kOutgoingNames[kOutgoingCount];
