#!/usr/bin/env bash
# Whole-process times of tarnex-sql beside the sqlite3 shell on the same files, both databases
# in memory: a script of ROWS INSERT statements into the inspection table (ten indexes) read
# from a file; .import of a ROWS-record inspection CSV; .dump of the imported table and the
# reload of that dump; twenty runs of a GROUP BY over the imported table. Prints the best wall and CPU times of RUNS runs for each and the ratios
# (ours over theirs).
# Usage: bench/shell_bench.sh TARNEX_SQL [ROWS] [RUNS]     (needs sqlite3: Debian sqlite3)
set -euo pipefail
tool=$1
rows=${2:-100000}
runs=${3:-3}
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

columns=(trapnum area location inspected common latin count lifestage ecotype notes)
sizes=(10 30 30 0 30 30 8 10 15 100)

# The table and its ten indexes, in each dialect.
ddl() {  # tarnex|sqlite
  local sep="" line="create table inspection ("
  for i in "${!columns[@]}"; do
    if [[ ${sizes[$i]} -eq 0 ]]; then line+="$sep${columns[$i]} date"; else line+="$sep${columns[$i]} varchar(${sizes[$i]})"; fi
    sep=", "
  done
  echo "$line);"
  for c in "${columns[@]}"; do
    if [[ $1 == tarnex ]]; then echo "create index i_$c on inspection ($c nocase);"
    else echo "create index i_$c on inspection ($c collate nocase);"; fi
  done
}

# ROWS inspections from a fixed seed: values (a line each, SQL) and the CSV with its header.
LC_ALL=C awk -v rows="$rows" 'BEGIN {
  srand(20071119);
  split("Webbing clothes moth|Varied carpet beetle|Hide beetle|Silverfish|Psocid|Firebrat|Odd beetle|Drugstore beetle", pest, "|");
  split("Tineola bisselliella|Anthrenus verbasci|Dermestes maculatus|Lepisma saccharina|Liposcelis bostrychophila|Thermobia domestica|Thylodrias contractus|Stegobium paniceum", latin, "|");
  split("adult|larva|pupa|egg|nymph", stage, "|");
  split("indoor|outdoor|storage|gallery|archive", eco, "|");
  split("found near the window sill under dust|trap replaced after check|many casings behind the cabinet|nothing unusual, the seal is intact|several specimens on the textile", note, "|");
  print "trapnum,area,location,inspected,common,latin,count,lifestage,ecotype,notes" > "inspections.csv";
  for (r = 0; r < rows; r++) {
    p = int(rand() * 8) + 1;
    v[1] = sprintf("T%04d", int(rand() * 400)); v[2] = "Area " int(rand() * 20); v[3] = "Room " int(rand() * 90) ", shelf " int(rand() * 9);
    v[4] = (int(rand() * 12) + 1) "/" (int(rand() * 28) + 1) "/" (2008 + int(rand() * 10));
    v[5] = pest[p]; v[6] = latin[p]; v[7] = int(rand() * 40); v[8] = stage[int(rand() * 5) + 1];
    v[9] = eco[int(rand() * 5) + 1]; v[10] = note[int(rand() * 5) + 1] " (" r ")";
    sql = ""; csv = "";
    for (i = 1; i <= 10; i++) {
      sql = sql (i > 1 ? ", " : "") "'\''" v[i] "'\''";
      csv = csv (i > 1 ? "," : "") (index(v[i], ",") ? "\"" v[i] "\"" : v[i]);
    }
    print sql > "values.txt"; print csv > "inspections.csv";
  }
}'
for engine in tarnex sqlite; do
  { ddl $engine; sed 's/^/insert into inspection values (/; s/$/);/' values.txt; } > "inserts.$engine.sql"
  ddl $engine > "ddl.$engine.sql"
done
{ cat ddl.tarnex.sql; echo ".import inspections.csv inspection"; } > import.tarnex.sql
{ cat ddl.sqlite.sql; echo ".import --csv --skip 1 inspections.csv inspection"; } > import.sqlite.sql
{ cat import.tarnex.sql; echo ".output dump.tarnex.sql"; echo ".dump"; } > dump.tarnex.sql.in
{ cat import.sqlite.sql; echo ".output dump.sqlite.sql"; echo ".dump"; } > dump.sqlite.sql.in
group="select common, lifestage, count(*) as n, min(inspected) as earliest from inspection group by common, lifestage;"
{ cat import.tarnex.sql; for _ in $(seq 20); do echo "$group"; done; } > group.tarnex.sql
{ cat import.sqlite.sql; for _ in $(seq 20); do echo "$group"; done; } > group.sqlite.sql

calc() { awk "BEGIN { print $1 }"; }
run() {  # engine script: runs it, output discarded; an error ends the bench
  if [[ $1 == tarnex ]]; then "$tool" "$2" >/dev/null 2>errors.txt; else sqlite3 -bail < "$2" >/dev/null 2>errors.txt; fi
  if [[ -s errors.txt ]]; then echo "$1 $2:" >&2; head -3 errors.txt >&2; exit 1; fi
}
# engine script: "WALL CPU", the best wall time and the best CPU time (user + system) of the runs,
# in seconds. On a busy machine the CPU time is the steadier figure.
best() {
  local bw="" bc="" w c out
  for ((k = 0; k < runs; k++)); do
    out=$( { TIMEFORMAT='%R %U %S'; time run "$1" "$2"; } 2>&1 | tail -1)
    w=$(awk '{ print $1 }' <<<"$out")
    c=$(awk '{ print $2 + $3 }' <<<"$out")
    if [[ -z $bw ]] || [[ $(calc "$w < $bw") == 1 ]]; then bw=$w; fi
    if [[ -z $bc ]] || [[ $(calc "$c < $bc") == 1 ]]; then bc=$c; fi
  done
  echo "$bw $bc"
}
line() {  # name "ours: wall cpu" "theirs: wall cpu"
  local ow oc tw tc
  read -r ow oc <<<"$2"
  read -r tw tc <<<"$3"
  printf "%-30s %8.3f %8.3f %8.3f %8.3f %7.2f %7.2f\n" "$1" "$ow" "$oc" "$tw" "$tc" "$(calc "$ow / $tw")" "$(calc "$oc / $tc")"
}
minus() {  # "wall cpu" "wall cpu": the difference of each
  local aw ac bw bc
  read -r aw ac <<<"$1"
  read -r bw bc <<<"$2"
  echo "$(calc "$aw - $bw") $(calc "$ac - $bc")"
}

echo "$rows rows, best of $runs runs (whole processes, in-memory databases), seconds"
printf "%-30s %17s %17s %15s\n" "" "tarnex-sql" "sqlite3" "ratio"
printf "%-30s %8s %8s %8s %8s %7s %7s\n" "" "wall" "cpu" "wall" "cpu" "wall" "cpu"
line "script of INSERT statements" "$(best tarnex inserts.tarnex.sql)" "$(best sqlite inserts.sqlite.sql)"
it=$(best tarnex import.tarnex.sql)
is=$(best sqlite import.sqlite.sql)
line ".import of the CSV" "$it" "$is"
dt=$(best tarnex dump.tarnex.sql.in)
ds=$(best sqlite dump.sqlite.sql.in)
line ".dump (import+dump - import)" "$(minus "$dt" "$it")" "$(minus "$ds" "$is")"
line "reload of the dump" "$(best tarnex dump.tarnex.sql)" "$(best sqlite dump.sqlite.sql)"
line "20 GROUP BYs (import+q - import)" "$(minus "$(best tarnex group.tarnex.sql)" "$it")" "$(minus "$(best sqlite group.sqlite.sql)" "$is")"
printf "%-30s %17s %17s\n" "dump size, bytes" "$(wc -c < dump.tarnex.sql)" "$(wc -c < dump.sqlite.sql)"
