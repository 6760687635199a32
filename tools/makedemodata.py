#!/usr/bin/env python3
"""Writes data/ostrelpestdemolist.csv, the sample inspections the program offers under
"Load sample pest file": two years of monthly checks of forty sticky traps in seven rooms of a
museum, with the catches collections staff usually meet. Invented data, the same on every run.

    tools/makedemodata.py [output file]
    tools/makedemodata.py --pestlist FILE   (a pest list of the same pests, for trying the program)

The file is the inspection format: a header line, then ten comma-separated fields a line
(a value holding a comma in double quotes), dates as month/day/year, CRLF line ends, plain ASCII.
"""
import calendar
import datetime
import os
import random
import sys

HEADER = "trapnum,area,location,inspected,common,latin,count,lifestage,ecotype,notes"

# Rooms: (area, [locations of its traps]) - trap numbers run on through the rooms.
ROOMS = [
    ("Textile Store", ["North wall, by door", "Under rack 1", "Under rack 3", "Behind radiator",
                       "Beside costume boxes", "SE corner", "Under rack 6", "Window sill"]),
    ("Library Stack", ["Door threshold", "Under bay A", "Under bay D", "Beside humidifier",
                       "Behind map cabinet", "NW corner", "Under reading table"]),
    ("Natural History Store", ["Inside door, left", "Under skin cabinet", "Bird drawers, base",
                               "Behind insect cabinets", "Under herbarium racks", "By sink",
                               "SW corner", "Under mammal shelving"]),
    ("Archive Basement", ["By drain", "Under rolling shelves 2", "Beside dehumidifier",
                          "Behind boiler door", "Stairwell, bottom step", "Under plan chest"]),
    ("Gallery 2", ["Behind case 4", "Under plinth, tapestry", "Window bay", "Under case 9",
                   "By fire exit"]),
    ("Loading Bay", ["Roller door, east", "Quarantine room", "Beside crate store"]),
    ("Conservation Studio", ["Under wet bench", "Beside freezer", "Window sill"]),
]

# Pests: common name, latin name, eco type, the life stages trapped, where they turn up, and how
# likely a trap there holds some in each month (January first).
PESTS = [
    ("Webbing clothes moth", "Tineola bisselliella", "Pest", ["Adult", "Adult", "Larva"],
     ["Textile Store", "Natural History Store", "Gallery 2"],
     [.05, .05, .08, .15, .30, .40, .45, .45, .35, .20, .08, .05]),
    ("Casemaking clothes moth", "Tinea pellionella", "Pest", ["Adult", "Larva"],
     ["Textile Store", "Natural History Store"],
     [.02, .02, .03, .05, .08, .10, .12, .12, .08, .05, .02, .02]),
    ("Varied carpet beetle", "Anthrenus verbasci", "Pest", ["Adult", "Larva", "Larva", "Cast skin"],
     ["Textile Store", "Natural History Store", "Gallery 2", "Conservation Studio"],
     [.05, .05, .10, .25, .40, .40, .25, .10, .08, .08, .05, .05]),
    ("Guernsey carpet beetle", "Anthrenus sarnicus", "Pest", ["Adult", "Larva"],
     ["Natural History Store", "Gallery 2"],
     [.02, .02, .03, .06, .10, .10, .06, .03, .02, .02, .02, .02]),
    ("Silverfish", "Lepisma saccharinum", "Pest", ["Adult", "Nymph"],
     ["Archive Basement", "Library Stack", "Conservation Studio"],
     [.30, .30, .30, .30, .35, .40, .45, .45, .40, .35, .30, .30]),
    ("Booklice", "Liposcelis sp.", "Indicator", ["Adult", "Nymph"],
     ["Library Stack", "Archive Basement"],
     [.08, .08, .10, .12, .20, .30, .40, .40, .30, .15, .10, .08]),
    ("Drugstore beetle", "Stegobium paniceum", "Pest", ["Adult"],
     ["Library Stack", "Natural History Store"],
     [.02, .02, .03, .05, .08, .12, .15, .12, .08, .04, .02, .02]),
    ("Australian spider beetle", "Ptinus tectus", "Pest", ["Adult"],
     ["Natural History Store", "Loading Bay"],
     [.08, .08, .06, .05, .04, .03, .03, .03, .05, .08, .10, .10]),
    ("Furniture beetle", "Anobium punctatum", "Pest", ["Adult"],
     ["Gallery 2", "Conservation Studio"],
     [.00, .00, .00, .02, .06, .10, .08, .03, .00, .00, .00, .00]),
    ("Plaster beetle", "Lathridiidae", "Indicator", ["Adult"],
     ["Archive Basement"],
     [.10, .10, .10, .12, .15, .20, .25, .25, .20, .15, .12, .10]),
    ("Woodlouse", "Porcellio scaber", "Indicator", ["Adult"],
     ["Archive Basement", "Loading Bay"],
     [.10, .10, .12, .15, .15, .15, .15, .15, .20, .20, .15, .10]),
    ("Spider", "Araneae", "Predator", ["Adult", "Adult", "Nymph"],
     None,
     [.05, .05, .05, .06, .08, .08, .10, .12, .15, .15, .08, .05]),
    ("Centipede", "Lithobius sp.", "Predator", ["Adult"],
     ["Archive Basement", "Loading Bay"],
     [.05, .05, .05, .06, .06, .06, .06, .06, .06, .06, .05, .05]),
    ("Cluster fly", "Pollenia rudis", "Nuisance", ["Adult"],
     ["Gallery 2", "Conservation Studio", "Loading Bay"],
     [.10, .10, .15, .08, .02, .02, .02, .02, .10, .20, .15, .10]),
    ("Black garden ant", "Lasius niger", "Nuisance", ["Adult"],
     ["Loading Bay"],
     [.00, .00, .00, .05, .20, .35, .40, .35, .10, .00, .00, .00]),
    ("Fungus gnat", "Sciaridae", "Incidental", ["Adult"],
     ["Conservation Studio", "Archive Basement"],
     [.04, .04, .04, .05, .05, .05, .05, .05, .05, .05, .04, .04]),
]

NOTES = [
    "Trap replaced", "Trap damaged", "Trap dusty, replaced", "Trap missing, new one set",
    "Trap wet", "Cleaner moved trap", "Frass on shelf below",
]

# Notes tied to a pest when the catch is large.
ALARMS = {
    "Webbing clothes moth": "Larvae on wool blanket nearby, bagged and frozen",
    "Varied carpet beetle": "Woolly bears on trap, check objects nearby",
    "Silverfish": "RH above 65%, dehumidifier checked",
    "Booklice": "Mould smell, RH logger downloaded",
    "Drugstore beetle": "Exit holes in book boards, isolated",
}


def field(value):
    return '"' + value + '"' if "," in value else value


def inspection_day(year, month, room_no):
    """Rooms are checked over the first working days of the month, a room or two a day."""
    day = 1
    done = -1
    while True:
        date = datetime.date(year, month, day)
        if date.weekday() < 5:
            done += 1
            if done == room_no // 2:
                return date
        day += 1


def write_pestlist(out):
    lines = ["common,latin,ecotype,notes"]
    for common, latin, ecotype, *_ in sorted(PESTS):
        lines.append(",".join([field(common), field(latin), ecotype, ""]))
    with open(out, "w", encoding="ascii", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--pestlist":
        write_pestlist(sys.argv[2])
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data", "ostrelpestdemolist.csv")
    rng = random.Random(20240611)
    lines = [HEADER]
    months = [(y, m) for y in (2023, 2024) for m in range(1, 13)]
    for year, month in months:
        trap = 0
        for room_no, (area, locations) in enumerate(ROOMS):
            date = inspection_day(year, month, room_no)
            for location in locations:
                trap += 1
                trapnum = "%02d" % trap
                note_used = False
                for common, latin, ecotype, stages, rooms, season in PESTS:
                    if rooms is not None and area not in rooms:
                        continue
                    # The textile store's moth problem of summer 2023, treated that autumn.
                    chance = season[month - 1]
                    if common == "Webbing clothes moth" and area == "Textile Store" and year == 2023:
                        chance = min(.9, chance * 1.8)
                    if year == 2024 and common == "Webbing clothes moth":
                        chance *= .6
                    if rng.random() >= chance:
                        continue
                    count = 1 + int(rng.expovariate(0.45 if ecotype == "Pest" else 0.8))
                    stage = rng.choice(stages)
                    notes = ""
                    if count >= 8 and common in ALARMS:
                        notes = ALARMS[common]
                    elif not note_used and rng.random() < 0.04:
                        notes = rng.choice(NOTES)
                    note_used = note_used or bool(notes)
                    lines.append(",".join([
                        trapnum, field(area), field(location),
                        "%d/%d/%d" % (date.month, date.day, date.year),
                        field(common), field(latin), str(count), stage, ecotype, field(notes)]))
    with open(out, "w", encoding="ascii", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    print("%s: %d inspection records" % (out, len(lines) - 1))


if __name__ == "__main__":
    calendar.setfirstweekday(calendar.MONDAY)
    main()
