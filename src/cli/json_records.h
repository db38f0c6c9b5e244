// JSON forms of the records and files dravion-cli prints. Fields carry their stored
// values (texts decoded from cp1251); only the fields marked derived are computed.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "firmware/bsk_file.h"
#include "lnb/lnb_profile.h"
#include "localize/catalogue.h"
#include "measure/channel_table.h"
#include "measure/meas_figures.h"
#include "measure/meas_record.h"
#include "satdir/sat_directory.h"
#include "spectrum/trr_file.h"

namespace dravion::cli {

using Json = nlohmann::ordered_json;

// A float as the shortest decimal that reads back as the same float (1e-05, not
// 9.99999974737875e-06).
double FloatValue(float f);

// ---- Decoded fields ----
// Beside the stored fields every record carries decoded ones, named in snake_case with
// their unit: "meter_slot" (null where the slot holds 65535), "date" (ISO 8601, null
// when none is stored), "level_dbm", "level_dbuv", "mer_db", "cn_db", "noise_margin_db"
// (null where the meter marks the figure invalid), rounded to the meter's 0.1 dB.

// A value rounded to `decimals` places: the shortest decimal that reads back (-61.9).
double Rounded(double value, int decimals);
// "vx40", "vx30", "vx20", "vx21"; empty for no variant.
std::string VariantName(int variant);
// "YYYY-MM-DDTHH:MM" (or "YYYY-MM-DD" without a time); null for a date that is not one.
Json IsoDate(int year, int month, int day, int hour = -1, int minute = -1);
// The slot, or null for 65535 (no slot).
Json SlotValue(uint32_t slot);

Json SpectrumHeaderJson(const SpectrumRecord& r);
Json SpectrumJson(const SpectrumEntry& e);
Json TrrJson(const SpectrumSet& set);

Json MeasRecordJson(const TMeasRecord& r);
Json TmfJson(const std::string& magic, const std::vector<TMeasRecord>& records);

Json ChannelEntryJson(const ChannelEntry& e);
Json ChlJson(const std::vector<ChannelEntry>& entries);

Json SatelliteJson(const SatDirectory& dir, int index);
Json SatListJson(const SatDirectory& dir);

Json LnbProfileJson(const LnbProfile& p);
Json LnbJson(const std::vector<LnbProfile>& profiles);

Json FirmwareJson(const BskFile& file);

// The language file: its first line as display name, then the catalogue's tables.
Json LocJson(const std::string& displayName, const LanguageCatalogue& catalogue);

Json MeasFiguresJson(const MeasFigures& f);

// Compact dump with invalid UTF-8 replaced rather than thrown on.
std::string Dump(const Json& j);

}  // namespace dravion::cli
