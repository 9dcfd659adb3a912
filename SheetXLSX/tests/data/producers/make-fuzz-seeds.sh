#!/bin/sh
# Rebuilds the seed corpus of the attached-parts fuzzer from the fixtures:
# each seed is the selector byte of its reader followed by one part.
set -eu
cd "$(dirname "$0")/.."
seeds=fuzz-seeds
rm -rf "$seeds" && mkdir "$seeds"
seed() { # selector fixture entry name
    { printf "\\$(printf '%03o' "$1")"; unzip -p "$2" "$3"; } > "$seeds/$4"
}
seed 0 lxw-notes.xlsx xl/comments1.xml notes
seed 1 lxw-notes.xlsx xl/drawings/vmlDrawing1.vml vml
seed 4 lo-pivot.xlsx xl/pivotTables/pivotTable1.xml pivot-table
seed 4 lo-pivot.xlsx xl/pivotCache/pivotCacheDefinition1.xml pivot-cache
seed 5 lxw-drawing.xlsx xl/drawings/drawing1.xml drawing
seed 5 lo-shapes.xlsx xl/drawings/drawing1.xml shapes
seed 6 lxw-drawing.xlsx xl/charts/chart1.xml chart
seed 7 lxw-dynamic.xlsx xl/metadata.xml metadata
seed 8 lo-sparklines.xlsx xl/worksheets/sheet1.xml sparklines
seed 9 lxw-databars.xlsx xl/worksheets/sheet1.xml databars
printf '\002<ThreadedComments xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments"><threadedComment ref="B2" dT="2024-03-05T14:07:09.00" personId="{P}" id="{T}"><text>a</text></threadedComment><threadedComment ref="B2" personId="{Q}" id="{R}" parentId="{T}"><text>b</text></threadedComment></ThreadedComments>' > "$seeds/threads"
printf '\003<personList><person displayName="Ann" id="{P}" userId="Ann" providerId="None"/></personList>' > "$seeds/persons"
