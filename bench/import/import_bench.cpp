// Runs the import road on generated exports and prints rows per second and peak memory.
//
//   bench_import                   all scenarios, each by both roads
//   bench_import csv 100000 stream one scenario ("table" or "stream", the default)
//
// Each scenario runs in a child process of its own, so that one scenario's heap does not
// count for the next. Peak memory is the growth of the resident set over the moment the file
// bytes are in memory (the peak is reset there through /proc/self/clear_refs), so it is what
// reading costs on top of holding the picked file. Goal: 100k CSV rows in under 0.5 s and at
// most 3x the file size, a workbook at most 3x its file too.

#include "core/import/csv_parser.h"
#include "core/import/import_mapper.h"
#include "core/import/import_stream.h"
#include "core/import/text_decode.h"
#include "core/import/xlsx_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A resident-set figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The process's own CPU time: on a shared machine the wall time of a run also holds the time
// other processes had the core, the CPU time does not.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// About 150 bytes a row, with the things real exports have: quoted commas, doubled quotes,
// empty cells, a multi-line note every tenth row, a row without a secret every fiftieth.
QByteArray csvExport(int rows)
{
    QByteArray out = "name,url,username,password,notes,folder\r\n";
    out.reserve(qsizetype(rows) * 152 + 64);
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "Account " + n + ",https://www.example" + n + ".com/login,";
        out += (i % 7 == 3) ? QByteArray() : "user" + n + "@example.org";
        out += ',';
        out += (i % 50 == 49) ? QByteArray() : "\"Xk9#mP2$vL7q,R4tN\"\"w" + n + "\"";
        out += ',';
        out += (i % 10 == 0) ? "\"Recovery codes are in the safe,\r\nsecond drawer " + n + "\"" : "Note for account " + n + " kept";
        out += (i % 3 == 0) ? ",Personal\r\n" : ",Work/Shared\r\n";
    }
    return out;
}

QByteArray xlsxExport(int rows)
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray strings = "<sst " + ns + ">";
    QByteArray sheet = "<worksheet " + ns + "><sheetData>";
    int index = 0;
    auto text = [&](const char *col, int row, const QByteArray &value) {
        strings += "<si><t>" + value + "</t></si>";
        return QByteArray("<c r=\"") + col + QByteArray::number(row) + "\" t=\"s\"><v>" + QByteArray::number(index++) + "</v></c>";
    };
    sheet += "<row r=\"1\">" + text("A", 1, "name") + text("B", 1, "url") + text("C", 1, "username") + text("D", 1, "password")
        + text("E", 1, "notes") + text("F", 1, "folder") + "</row>";
    for (int i = 0; i < rows; ++i) {
        const int r = i + 2;
        const QByteArray n = QByteArray::number(i);
        sheet += "<row r=\"" + QByteArray::number(r) + "\">" + text("A", r, "Account " + n)
            + text("B", r, "https://www.example" + n + ".com/login") + text("C", r, "user" + n + "@example.org")
            + text("D", r, "Xk9#mP2$vL7q,R4tNw" + n) + text("E", r, "Note for account " + n + " kept")
            + "<c r=\"F" + QByteArray::number(r) + "\"><v>" + n + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    strings += "</sst>";

    const std::pair<const char *, QByteArray> parts[] = {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" Type=\""
                            + relNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + relNs + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"r1\" Type=\"" + relNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"r2\" Type=\"" + relNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto &[name, content] : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)));
        file.write(content);
        file.close();
    }
    zip.close();
    return bytes;
}

// "table": the whole-input entry points (every row read, then mapped); "stream": the road the
// import flow takes, each row mapped as soon as it is read.
std::size_t importBy(const std::string &road, const std::string &kind, SecretBytes owned)
{
    if (road == "stream")
        return (kind == "xlsx" ? importXlsx(std::move(owned)) : importCsv(std::move(owned))).candidates.size();
    // Each stage's input is released as soon as the next stage has its own.
    const QByteArrayView bytes(reinterpret_cast<const char *>(owned.data()), qsizetype(owned.size()));
    ImportRows table;
    if (kind == "xlsx") {
        table = readXlsxRows(bytes);
    } else {
        checkImportFileSize(bytes.size());
        const QString text = decodeImportText(bytes);
        table = parseCsv(text);
    }
    const ImportResult result = mapRows(table);
    table = ImportRows();
    return result.candidates.size();
}

int runScenario(const std::string &kind, int rows, const std::string &road)
{
    const QByteArray generated = kind == "xlsx" ? xlsxExport(rows) : csvExport(rows);
    const double fileMiB = double(generated.size()) / (1024.0 * 1024.0);
    // The flow holds the picked file as SecretBytes and hands them over.
    SecretBytes owned(ByteSpan(reinterpret_cast<const std::uint8_t *>(generated.data()), std::size_t(generated.size())));
    const long baseKiB = statusKiB("VmRSS:");
    const bool peakReset = resetPeak();

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuSeconds();
    const std::size_t candidates = importBy(road, kind, std::move(owned));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    const long peakKiB = statusKiB("VmHWM:");

    const double extraMiB = double(peakKiB - baseKiB) / 1024.0;
    std::printf("%-4s %-6s %7d rows  %7.2f MiB  %8.3f s (cpu %.3f s)  %10.0f rows/s  %6zu items  peak +%7.1f MiB (%4.1fx file)%s\n",
                kind.c_str(), road.c_str(), rows, fileMiB, seconds, cpu, rows / seconds, candidates, extraMiB,
                extraMiB / fileMiB, peakReset ? "" : "  [peak not reset: includes set-up]");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3)
        return runScenario(argv[1], std::atoi(argv[2]), argc >= 4 ? argv[3] : "stream");
    const std::pair<const char *, int> scenarios[] = {{"csv", 10'000}, {"csv", 100'000}, {"xlsx", 10'000}};
    for (const auto &[kind, rows] : scenarios) {
        for (const char *road : {"table", "stream"}) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0)
                _exit(runScenario(kind, rows, road));
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::fprintf(stderr, "scenario %s %d %s failed\n", kind, rows, road);
        }
    }
    return 0;
}
