#pragma once

#include <QByteArray>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// Facts of a ticket's data file in order, by local name; "Segment/FlightNumber" nests the item
// in a tuple of its segment.
using Facts = std::vector<std::pair<std::string, std::string>>;

// A railway e-ticket's facts: 24329000000012345678 of 2024-05-01, 113.00 with 9 % tax, bought by a
// company, 北京南 → 上海虹桥 G1 on 2024-05-03.
extern const Facts kRailway;

// An XBRL instance of one taxonomy ("rai" or "atr") with `facts` as its items, each with a
// context and, for amounts, a unit, as the issuer writes them. Generated: no passenger's name.
QByteArray xbrl(const std::string& taxonomy, const Facts& facts);

}  // namespace fixtures
