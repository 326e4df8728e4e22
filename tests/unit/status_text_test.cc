// The texts of the BIOS statuses of a failed request.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/text.h"
#include "disk/access_result.h"

namespace zeb {
namespace {

// Checks StatusText for every status from 1 to 255 against a list of known texts, or against the
// general text with the status in hex for those not listed. Each text must also fit its place on
// the screen, which is measured in characters and not in bytes. For that, Characters skips the
// UTF-8 continuation bytes, those of the form 10xxxxxx, so that ü counts once.
size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(StatusTextTest, EveryStatusHasATextThatEndsByColumn79) {
  const std::map<int, std::string> listed = {{0x01, "fehlerhaftes Kommando"},
                                             {0x02, "Adressmarke nicht gef."},
                                             {0x04, "Sektor nicht gefunden"},
                                             {0x05, "Fehler bei Reset"},
                                             {0x07, "Parameter-Fehler"},
                                             {0x09, "DMA über mehr als 64 K"},
                                             {0x0A, "Bad Track (SpeedStor)"},
                                             {0x0B, "Bad Track - Markierung"},
                                             {0x10, "ECC, keine Fehlerkorr."},
                                             {0x11, "ECC, korrigierb. Fehl."},
                                             {0x20, "Controller-Fehler"},
                                             {0x40, "Seek-Fehler"},
                                             {0x80, "Zeitlimit"},
                                             {0xBB, "undefinierter Fehler"},
                                             {0xFF, "Sense Operation failed"}};
  // Status 0 is left out, as it means success. The counter is an int because a uint8_t would wrap
  // from 255 to 0 and never end the loop.
  for (int status = 1; status <= 0xFF; ++status) {
    const std::string text = StatusText(static_cast<uint8_t>(status));
    const auto it = listed.find(status);
    const std::string expected =
        it != listed.end()
            ? it->second
            : "unbekann. Fehler ($" + FormatHex(static_cast<uint32_t>(status), 2) + ")";
    EXPECT_EQ(text, expected) << "status " << status;
    // A text of 22 characters that ends in column 79 starts in column 58. "DMA über mehr als 64 K"
    // uses all 22, in 23 bytes.
    EXPECT_LE(Characters(text), 22u) << text;
  }
  EXPECT_EQ(StatusText(0x0C), "unbekann. Fehler ($0C)");
}

}  // namespace
}  // namespace zeb
