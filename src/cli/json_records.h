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
