// The LNB profile commands against a scripted meter on a pseudo-terminal: the read's
// length rule, writes and deletes with their status byte.
#include <gtest/gtest.h>

#include "lnb/lnb_commands.h"
#include "support/command_fixture.h"

namespace dravion {
namespace {

class LnbCommands : public test::CommandFixture {};

TEST_F(LnbCommands, ReadAcceptsAnEmptySlotOrTheWholeProfileOnly) {
  CheckExactLengthReads({
      {"lnb", 0x04,
       [](TCommVX40& l, int& slot) {
         LnbProfile p;
         p.slot = 5;
         const bool ok = ReadLnbRecord(l, 3, p);
         slot = static_cast<int>(p.slot);
         return ok;
       },
       96, {3, 0}, 0xFF},
  });
}

TEST_F(LnbCommands, WritesAndDeletesOnTheWireAndTheirStatusByte) {
  LnbProfile lnb = DefaultLnbProfile("Uni");
  CheckStatusByteCommands({
      {"write lnb", 0x03, [&](TCommVX40& l) { return WriteLnbRecord(l, 4, lnb); }, EncodeLnbWriteRequest(4, lnb), 1,
       "", "Ошибка записи справочника!"},
      {"delete lnb", 0x05, [](TCommVX40& l) { return DeleteLnbRecord(l, 4); }, {4, 0}, 1,
       "Удаление записи справочника LNB...", "Ошибка удаления записи справочника LNB!"},
  });
}

}  // namespace
}  // namespace dravion
