#!/usr/bin/env bash
# Whole-process times of tarnex-sql beside the sqlite3 shell on the same files, both databases
# in memory: a script of ROWS INSERT statements into the inspection table (ten indexes) read
# from a file; .import of a ROWS-record inspection CSV; .dump of the imported table and the
# reload of that dump. Prints the best of RUNS runs for each and the ratio (ours over theirs).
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

calc() { awk "BEGIN { print $1 }"; }
run() {  # engine script: runs it, output discarded
  if [[ $1 == tarnex ]]; then "$tool" "$2" >/dev/null; else sqlite3 < "$2" >/dev/null; fi
}
best() {  # engine script: the best wall time of the runs, in seconds
  local b="" t0 t1 t
  for ((k = 0; k < runs; k++)); do
    t0=$(date +%s.%N); run "$1" "$2"; t1=$(date +%s.%N)
    t=$(calc "$t1 - $t0")
    if [[ -z $b ]] || [[ $(calc "$t < $b") == 1 ]]; then b=$t; fi
  done
  echo "$b"
}
line() {  # name ours theirs
  printf "%-34s %9.3f s %9.3f s %7.2f\n" "$1" "$2" "$3" "$(calc "$2 / $3")"
}

echo "$rows rows, best of $runs runs (whole processes, in-memory databases)"
printf "%-34s %11s %11s %7s\n" "" "tarnex-sql" "sqlite3" "ratio"
line "script of INSERT statements" "$(best tarnex inserts.tarnex.sql)" "$(best sqlite inserts.sqlite.sql)"
it=$(best tarnex import.tarnex.sql); is=$(best sqlite import.sqlite.sql)
line ".import of the CSV" "$it" "$is"
dt=$(best tarnex dump.tarnex.sql.in); ds=$(best sqlite dump.sqlite.sql.in)
line ".dump (import and dump less import)" "$(calc "$dt - $it")" "$(calc "$ds - $is")"
line "reload of the dump" "$(best tarnex dump.tarnex.sql)" "$(best sqlite dump.sqlite.sql)"
