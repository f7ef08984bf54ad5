#pragma once
#include <cstddef>
#include <cstdint>

// The numbers the dongle and the service agree on: the dongle's USB
// identity, its HID reports and commands, the framing of the pen's audio and
// the frames of the pen's file store on the CDC serial port.
//
// Only numbers live here. The service's device layer (device/) and the
// simulated pen (tools/pensim/) each keep their own code that builds and
// reads the bytes, so that each side is the other's check.
namespace pen_protocol {

// ---------------------------------------------------------------------------
// USB identity, the same for the HID and the CDC interface.

inline constexpr uint16_t kVendorId = 0x28E9;
inline constexpr uint16_t kProductId = 0x038C;
// The ids as device-interface names and hardware ids spell them
// ("USB\VID_28E9&PID_038C&MI_02"); the dongle is recognised by these
// substrings, case-sensitively.
inline constexpr char kVendorIdText[] = "VID_28E9";
inline constexpr char kProductIdText[] = "PID_038C";

// ---------------------------------------------------------------------------
// HID reports.

// An input report as read, without a report number in front: type, payload
// length (0 to 62), payload, zeros.
inline constexpr size_t kHidReportSize = 64;
inline constexpr uint8_t kMaxReportPayload = 62;
inline constexpr size_t kReportPayloadOffset = 2;
// An output report: report number 0, command code, data length, data, zeros.
inline constexpr size_t kOutputReportSize = 64;

// Input report types the device sends (payload bytes in brackets).
inline constexpr uint8_t kReportDeviceInfo = 1;    // [0] kSerialFollows, then the serial number
inline constexpr uint8_t kReportVersion = 2;       // [0] component, then its image name
inline constexpr uint8_t kReportRecordKey = 3;     // [0] kRecordKey*
inline constexpr uint8_t kReportStatus = 4;        // [0] battery, [1] signal (0: radio link down)
inline constexpr uint8_t kReportStorage = 5;       // [0..3] used, [8..11] remaining, LE int32
inline constexpr uint8_t kReportPointerMode = 7;   // [0] kPointerLaser or kPointerMouse
inline constexpr uint8_t kReportMotion = 16;       // a 24-byte motion sample
inline constexpr uint8_t kReportAudio = 17;        // a piece of an ADPCM block
inline constexpr uint8_t kReportButton = 19;       // [0] kButton*
inline constexpr uint8_t kReportVoiceKey = 20;     // [0] kVoiceKey*
inline constexpr uint8_t kReportRadioLinked = 21;  // the pen's radio link is up; no payload
// Types that are routed by their class but read by nothing here; what they
// carry is the firmware's business.
inline constexpr uint8_t kReportOpaque6 = 6;  // pointer-status class
inline constexpr uint8_t kReportOpaque8 = 8;  // device-event class, as are 9 to 12 and 18
inline constexpr uint8_t kReportOpaque9 = 9;
inline constexpr uint8_t kReportOpaque10 = 10;
inline constexpr uint8_t kReportOpaque11 = 11;
inline constexpr uint8_t kReportOpaque12 = 12;
inline constexpr uint8_t kReportOpaque18 = 18;

// Types from this one up never come from the device (the connection drops
// them). The service makes those below itself, without payload; they reach
// every listener but the audio ones.
inline constexpr uint8_t kFirstServiceReportType = 0x20;
inline constexpr uint8_t kReportArrival = 250;      // the dongle was plugged in
inline constexpr uint8_t kReportRemoval = 251;      // the dongle was removed
inline constexpr uint8_t kReportLinkSuccess = 253;  // the HID connection opened the device
inline constexpr uint8_t kReportLinkFailure = 254;  // no device could be found or opened
inline constexpr uint8_t kReportOpaque255 = 255;    // routed like those above; nothing makes it

// Payload values.
inline constexpr uint8_t kSerialFollows = 1;  // device information carries the serial number
inline constexpr uint8_t kRecordKeyLost = 0;  // the pen is lost
inline constexpr uint8_t kRecordKeyStop = 1;
inline constexpr uint8_t kRecordKeyStart = 2;
inline constexpr uint8_t kVoiceKeyStop = 0;
inline constexpr uint8_t kVoiceKeyStart = 1;
inline constexpr uint8_t kButtonRelease = 0;
inline constexpr uint8_t kButtonPress = 1;
inline constexpr uint8_t kButtonTriple = 3;
inline constexpr uint8_t kPointerLaser = 0;
inline constexpr uint8_t kPointerMouse = 1;

// ---------------------------------------------------------------------------
// HID commands: code, data length and data of an output report. The
// queries (1, 2, 4, 5, 7) are answered by the report of the same number.

inline constexpr uint8_t kCmdDeviceInfo = 1;        // 1 byte: kSerialFollows
inline constexpr uint8_t kCmdVersion = 2;           // 1 byte: component
inline constexpr uint8_t kCmdStatus = 4;            // no data
inline constexpr uint8_t kCmdStorage = 5;           // no data
inline constexpr uint8_t kCmdPointerMode = 6;       // 1 byte: kPointerLaser or kPointerMouse
inline constexpr uint8_t kCmdPointerModeQuery = 7;  // no data
inline constexpr uint8_t kCmdAudio = 8;             // 1 byte: kAudioStart or kAudioStop
inline constexpr uint8_t kCmdFirmwareInfo = 9;      // kFirmwareInfoLength bytes
inline constexpr uint8_t kCmdFirmwareStart = 10;    // kFirmwareStartLength bytes
inline constexpr uint8_t kCmdMotion = 16;           // 1 byte: 1 samples on, 0 off
inline constexpr uint8_t kCmdCdrom = 22;            // 1 byte: 0 or 1

inline constexpr uint8_t kAudioStart = 2;
inline constexpr uint8_t kAudioStop = 1;
// The update commands carry the component and then zeros up to these lengths.
inline constexpr uint8_t kFirmwareInfoLength = 5;
inline constexpr uint8_t kFirmwareStartLength = 9;

// The firmware components as the device numbers them (version report and
// commands 2, 9 and 10).
enum FirmwareComponent : uint8_t {
  kMasterMain = 0,
  kSlaveMain = 1,
  kMasterRadio = 2,
  kSlaveRadio = 3,
};
inline constexpr int kFirmwareComponents = 4;
// The pen takes the images of an update from this folder of its file store.
inline constexpr char kOtaFolder[] = "/ota";

// ---------------------------------------------------------------------------
// The pen's microphone audio: 16-bit samples at 16 kHz, two channels, sent
// as IMA ADPCM blocks (WAVE layout) in audio reports. A block travels in
// pieces of at most kMaxReportPayload bytes whose last one has
// kBlockClosingPiece bytes (the pen sends 62, 62, 44).

inline constexpr int kAudioSampleRate = 16000;
inline constexpr int kAudioChannels = 2;
inline constexpr size_t kAudioBlockBytes = 168;
inline constexpr size_t kAudioSamplesPerChannel = 161;
inline constexpr size_t kBlockClosingPiece = 44;
// A block brings 160 new sample pairs, 10 ms of sound, and the pen sends one
// every 10 ms. Its 161st pair is the next block's first (the exact sample in
// that block's header) and is not delivered: the service delivers each
// block as the 160 stereo samples of 16-bit little-endian PCM, left first,
// that it starts with.
inline constexpr size_t kAudioFrameSamples = kAudioSamplesPerChannel - 1;
inline constexpr size_t kPcmFrameBytes = kAudioFrameSamples * kAudioChannels * sizeof(int16_t);
static_assert(kPcmFrameBytes == 640);

// ---------------------------------------------------------------------------
// The file store's frames on the CDC serial port: 512 bytes each,
// little-endian, zero-filled beyond their fields.

inline constexpr size_t kFrameSize = 512;
inline constexpr uint8_t kRequestFrame = 0x11;  // a request, and the device's reply
inline constexpr uint8_t kDataFrame = 0x12;
inline constexpr uint8_t kEndFrame = 0x13;
inline constexpr size_t kMaxFrameData = 508;  // bytes one data frame carries
inline constexpr size_t kPathField = 64;      // a path in a request or reply
inline constexpr size_t kNameField = 24;      // a file name in an entry

enum class StoreOp : uint8_t {
  kList = 1,        // list a folder
  kRead = 2,        // read a file
  kWrite = 3,       // write a file
  kMakeFolder = 4,  // make a folder
  kRemove = 5,      // remove a file or folder
  kInfo = 6,        // file information
  kRename = 7,      // rename the first path to the second
};

// Special values of a request's numbers.
inline constexpr int32_t kReadToEnd = -1;     // read size: everything from the start on
inline constexpr int32_t kReplaceFile = -1;   // write start: the data replaces the file
inline constexpr uint8_t kCreateMissing = 1;  // write flag bit: create a missing file

}  // namespace pen_protocol
