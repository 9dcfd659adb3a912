// Reads every cell of an xlsx file with one of the JavaScript peers of the
// xlsx reading benchmark and prints "CELLS SECONDS PEAK_KB": node read-peer.mjs exceljs|sheetjs FILE
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

const require = createRequire(import.meta.url);
const [peer, file] = process.argv.slice(2);
const start = process.hrtime.bigint();
let cells = 0;
if (peer === "sheetjs") {
  const XLSX = require("xlsx");
  const book = XLSX.read(readFileSync(file), { type: "buffer" });
  for (const name of book.SheetNames) {
    const sheet = book.Sheets[name];
    for (const key in sheet) if (key[0] !== "!" && sheet[key].v !== undefined) cells++;
  }
} else if (peer === "exceljs") {
  const ExcelJS = require("exceljs");
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(file);
  book.eachSheet((sheet) => sheet.eachRow((row) => row.eachCell(() => { cells++; })));
} else {
  console.error("usage: read-peer.mjs exceljs|sheetjs FILE");
  process.exit(2);
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
// The peak of this address space alone: the rusage figure the benchmark would
// otherwise see starts from the size of the process that spawned us.
const peak = /VmHWM:\s*(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1];
console.log(`${cells} ${seconds} ${peak}`);
