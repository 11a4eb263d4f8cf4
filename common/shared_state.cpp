#include "common/shared_state.h"

#include <cstring>

#include "common/byte_order.h"

namespace cashbook {

namespace {

// Sequential writer and reader over the fixed layout.
struct Writer {
  std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  std::uint8_t* Take(std::size_t width) {
    std::uint8_t* place = bytes.data() + at;
    at += width;
    return place;
  }
  void Int16(std::int16_t value) { EncodeFixed16(Take(2), value); }
  template <std::size_t N>
  void Bytes(const std::array<char, N>& field) { EncodeBytes(Take(N), field); }
  template <typename Record>
  void RecordField(const Record& record) { Encode(record, Take(Record::kSize)); }
  void Text(const std::string& text) {
    const std::size_t length = text.size() < kSharedTextWidth ? text.size() : kSharedTextWidth;
    Int16(static_cast<std::int16_t>(length));
    std::uint8_t* place = Take(kSharedTextWidth);
    std::memcpy(place, text.data(), length);
  }
};

struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  bool ok = true;
  const std::uint8_t* Take(std::size_t width) {
    const std::uint8_t* place = bytes.data() + at;
    at += width;
    return place;
  }
  std::int16_t Int16() { return DecodeFixed16(Take(2)); }
  template <std::size_t N>
  void Bytes(std::array<char, N>& field) { DecodeBytes(Take(N), field); }
  template <typename Record>
  void RecordField(Record& record) { Decode(Take(Record::kSize), record); }
  void Text(std::string& text) {
    const std::int16_t length = Int16();
    const std::uint8_t* place = Take(kSharedTextWidth);
    if (length < 0 || length > kSharedTextWidth) {
      ok = false;
      return;
    }
    text.assign(reinterpret_cast<const char*>(place), static_cast<std::size_t>(length));
  }
};

// One walk over the fields serves both directions, so the two can never
// disagree about the order.
template <typename Stream, typename State>
void WalkFields(Stream& stream, State& state) {
  stream.Bytes(state.nominalMarker);
  for (auto& slot : state.nominalTable) stream.RecordField(slot);
  stream.Bytes(state.vatMarker);
  for (auto& slot : state.vatTable) stream.RecordField(slot);
  for (auto& slot : state.accounts) stream.RecordField(slot);
}

}  // namespace

std::vector<std::uint8_t> EncodeSharedState(const SharedState& state) {
  std::vector<std::uint8_t> bytes(kSharedStateSize, 0);
  Writer out{bytes};
  WalkFields(out, state);
  out.Int16(state.controlFile);
  out.Int16(state.tranFile);
  out.Int16(state.pageFile);
  out.Int16(state.nominalFile);
  out.Int16(state.vatFile);
  out.Text(state.companyCode);
  out.Text(state.dataDirectory);
  out.RecordField(state.company);
  out.Int16(state.companyRecordNumber);
  out.Int16(state.controlRecordLimit);
  out.RecordField(state.pageBuffer);
  out.Int16(state.pageRecordNumber);
  out.Int16(state.pageRecordLimit);
  out.Int16(state.tranRecordCount);
  out.Text(state.startedFromMenu);
  out.Text(state.functionCode);
  out.Text(state.controlDirectory);
  out.Text(state.controlSuffix);
  out.Text(state.systemDirectory);
  for (const auto& heading : state.headings) out.Text(heading);
  out.Text(state.printerCheck);
  out.Text(state.keypad);
  out.Text(state.printerName);
  out.Text(state.displaySwitch);
  out.Int16(state.printToPort);
  out.Text(state.keyCodes.Escape);
  out.Text(state.keyCodes.Nul);
  out.Text(state.keyCodes.Enter);
  out.Text(state.keyCodes.F1);
  out.Text(state.keyCodes.F10);
  out.Text(state.closedYearBackup);
  return bytes;
}

bool DecodeSharedState(const std::vector<std::uint8_t>& bytes, SharedState& state) {
  if (bytes.size() != static_cast<std::size_t>(kSharedStateSize)) return false;
  SharedState decoded;
  Reader in{bytes};
  WalkFields(in, decoded);
  decoded.controlFile = in.Int16();
  decoded.tranFile = in.Int16();
  decoded.pageFile = in.Int16();
  decoded.nominalFile = in.Int16();
  decoded.vatFile = in.Int16();
  in.Text(decoded.companyCode);
  in.Text(decoded.dataDirectory);
  in.RecordField(decoded.company);
  decoded.companyRecordNumber = in.Int16();
  decoded.controlRecordLimit = in.Int16();
  in.RecordField(decoded.pageBuffer);
  decoded.pageRecordNumber = in.Int16();
  decoded.pageRecordLimit = in.Int16();
  decoded.tranRecordCount = in.Int16();
  in.Text(decoded.startedFromMenu);
  in.Text(decoded.functionCode);
  in.Text(decoded.controlDirectory);
  in.Text(decoded.controlSuffix);
  in.Text(decoded.systemDirectory);
  for (auto& heading : decoded.headings) in.Text(heading);
  in.Text(decoded.printerCheck);
  in.Text(decoded.keypad);
  in.Text(decoded.printerName);
  in.Text(decoded.displaySwitch);
  decoded.printToPort = in.Int16();
  in.Text(decoded.keyCodes.Escape);
  in.Text(decoded.keyCodes.Nul);
  in.Text(decoded.keyCodes.Enter);
  in.Text(decoded.keyCodes.F1);
  in.Text(decoded.keyCodes.F10);
  in.Text(decoded.closedYearBackup);
  if (!in.ok || in.at != bytes.size()) return false;
  state = decoded;
  return true;
}

}  // namespace cashbook
