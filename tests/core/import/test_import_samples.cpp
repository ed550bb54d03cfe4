// Real exports of other password managers, read from the shared folder when it is there (their
// licences keep them out of this repository). Each must give the format the recognition rules
// give, the expected items, and no failure.
#include "core/import/csv_parser.h"
#include "core/import/import_mapper.h"
#include "core/import/text_decode.h"
#include "core/import/xlsx_reader.h"

#include "print_qt.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString kSamples = QStringLiteral(CORVANE_SHARED_DIR "/data/import-samples");

// Candidates per type, in ItemType order: SSH server, e-mail, website, SSH key, API token,
// crypto wallet, secure note.
using TypeCounts = std::array<int, 7>;

struct Sample {
    const char *file;
    ImportFormat format;
    int candidates;
    int skipped;
    TypeCounts types;
};

using F = ImportFormat;
const Sample kSamplesTable[] = {
    {"1password-1.csv", F::onePassword, 3, 1, {0, 0, 1, 0, 0, 0, 2}},
    {"1password-2.csv", F::onePassword, 3, 1, {0, 0, 1, 0, 0, 0, 2}},
    {"1password-3.csv", F::applePasswords, 12, 2, {0, 0, 11, 0, 0, 0, 1}},  // OTPAuth, Title, Url
    {"1password-4.csv", F::onePassword, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    // The Type column holds folder names: "Servers" reads as SSH server, "Emails" as e-mail.
    {"1password-5.csv", F::onePassword, 12, 2, {2, 4, 5, 0, 0, 0, 1}},
    {"apple-1.csv", F::applePasswords, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"apple-2.csv", F::generic, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"bitwarden-1.csv", F::bitwarden, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"bitwarden-2.csv", F::bitwarden, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"bitwarden-3.csv", F::bitwarden, 4, 0, {0, 0, 3, 0, 0, 0, 1}},
    {"bitwarden-4.csv", F::bitwarden, 3, 0, {0, 0, 3, 0, 0, 0, 0}},
    {"bitwarden-5.csv", F::bitwarden, 3, 0, {0, 0, 1, 0, 0, 0, 2}},
    {"bitwarden-6.csv", F::bitwarden, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"chrome-1.csv", F::chrome, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"chrome-2.csv", F::chrome, 2, 0, {0, 0, 2, 0, 0, 0, 0}},
    {"chrome-3.csv", F::chrome, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"chrome-4.csv", F::chrome, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"chrome-5.csv", F::chrome, 2, 2, {0, 1, 1, 0, 0, 0, 0}},
    {"chrome-6.csv", F::chrome, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"dashlane-1.csv", F::dashlane, 7, 1, {0, 0, 5, 0, 0, 0, 2}},
    {"dashlane-2.csv", F::dashlane, 7, 1, {0, 0, 5, 0, 0, 0, 2}},
    {"dashlane-3.csv", F::dashlane, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"dashlane-4.csv", F::dashlane, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"dashlane-5.csv", F::generic, 0, 13, {}},  // no header: the first record is taken as one
    {"dashlane-ids-1.csv", F::generic, 0, 5, {}},
    {"dashlane-payments-1.csv", F::generic, 1, 2, {0, 0, 0, 0, 0, 0, 1}},
    {"dashlane-payments-2.csv", F::generic, 0, 2, {}},
    {"dashlane-payments-3.csv", F::generic, 0, 1, {}},
    {"dashlane-personalinfo-1.csv", F::generic, 0, 1, {}},
    {"dashlane-personalinfo-2.csv", F::generic, 0, 5, {}},
    {"dashlane-securenotes-1.csv", F::generic, 3, 0, {0, 0, 0, 0, 0, 0, 3}},
    {"dashlane-securenotes-2.csv", F::generic, 1, 0, {0, 0, 0, 0, 0, 0, 1}},
    {"firefox-1.csv", F::generic, 27, 0, {0, 0, 27, 0, 0, 0, 0}},
    {"firefox-2.csv", F::generic, 11, 3, {0, 0, 11, 0, 0, 0, 0}},
    {"firefox-3.csv", F::generic, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"firefox-4.csv", F::generic, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"generic-1.csv", F::generic, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"generic-2.csv", F::generic, 3, 11, {0, 0, 0, 0, 0, 0, 3}},
    {"keepass-1.csv", F::keepass, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"keepass-2.csv", F::keepass, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    // Title, URL, Username and Notes: the 1Password rule holds first.
    {"keepassxc-1.csv", F::onePassword, 0, 0, {}},
    {"keepassxc-2.csv", F::onePassword, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"keepassxc-3.csv", F::onePassword, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"lastpass-1.csv", F::lastpass, 11, 3, {0, 1, 10, 0, 0, 0, 0}},
    // Unquoted multi-line notes and stray quotes: each line or quoted run is read as the scan
    // reads it, so most lines are rows without a secret.
    {"lastpass-2.csv", F::lastpass, 7, 42, {0, 1, 4, 0, 0, 0, 2}},
    {"lastpass-3.csv", F::lastpass, 3, 0, {0, 0, 3, 0, 0, 0, 0}},
    {"lastpass-4.csv", F::lastpass, 12, 2, {0, 0, 11, 0, 0, 0, 1}},
    {"lastpass-5.csv", F::lastpass, 1, 0, {0, 0, 1, 0, 0, 0, 0}},
    {"xlsx-1.xlsx", F::generic, 0, 1, {}},
};

ImportRows readSample(const QString &name)
{
    QFile f(kSamples + u'/' + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    checkImportFileSize(f.size());
    const QByteArray bytes = f.readAll();
    return name.endsWith(QLatin1String(".xlsx")) ? readXlsxRows(bytes) : parseCsv(decodeImportText(bytes));
}

const ImportCandidate *findByName(const ImportResult &r, const char *name)
{
    for (const auto &c : r.candidates)
        if (c.item.name == QString::fromUtf8(name))
            return &c;
    return nullptr;
}

class ImportSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDir(kSamples).exists())
            GTEST_SKIP() << "no shared import samples";
    }
};

TEST_F(ImportSamples, EveryFileGivesItsFormatAndItems)
{
    QStringList listed;
    for (const auto &s : kSamplesTable) {
        SCOPED_TRACE(s.file);
        listed.append(QString::fromUtf8(s.file));
        ImportResult r;
        ASSERT_NO_THROW(r = mapRows(readSample(QString::fromUtf8(s.file))));
        EXPECT_EQ(importFormatLabel(r.format), importFormatLabel(s.format));
        EXPECT_EQ(int(r.candidates.size()), s.candidates);
        EXPECT_EQ(r.skipped, s.skipped);
        TypeCounts counts{};
        for (const auto &c : r.candidates) {
            ++counts[std::size_t(c.type)];
            EXPECT_EQ(c.item.type, c.type);
            EXPECT_FALSE(c.item.name.isEmpty()) << c.id.toStdString();
            EXPECT_FALSE(c.item.fields.empty()) << c.id.toStdString();
            for (const auto &[key, value] : c.item.fields)
                EXPECT_FALSE(value.isEmpty()) << c.id.toStdString() << " " << key.toStdString();
        }
        EXPECT_EQ(counts, s.types);
    }
    // Every sample in the folder is in the table.
    const QStringList present = QDir(kSamples).entryList({"*.csv", "*.xlsx"}, QDir::Files, QDir::Name);
    listed.sort();
    EXPECT_EQ(present, listed);
}

TEST_F(ImportSamples, LineEndsMarksAndMultiLineCellsSurvive)
{
    // CR CR LF line ends: three records, not six.
    const ImportResult lastpass = mapRows(readSample(QStringLiteral("lastpass-3.csv")));
    ASSERT_EQ(lastpass.candidates.size(), 3u);
    EXPECT_EQ(lastpass.candidates[2].item.field(QStringLiteral("notes")), "zzzz");

    // A note with CR LF inside quotes.
    const ImportResult chrome = mapRows(readSample(QStringLiteral("chrome-1.csv")));
    ASSERT_EQ(chrome.candidates.size(), 1u);
    EXPECT_EQ(chrome.candidates[0].item.field(QStringLiteral("notes")), "Note Line 1\r\nNote Line 2");

    // The byte-order mark does not stick to the first header, so Display_Name is the name.
    const ImportRows synology = readSample(QStringLiteral("generic-1.csv"));
    EXPECT_EQ(synology[0][0], "Display_Name");
    const ImportResult generic = mapRows(synology);
    EXPECT_TRUE(findByName(generic, "mastodon.social"));

    // otpauth links keep only their secret; a bare seed loses its spaces.
    const ImportResult bitwarden = mapRows(readSample(QStringLiteral("bitwarden-4.csv")));
    const auto *code2 = findByName(bitwarden, "Code 2");
    ASSERT_TRUE(code2);
    EXPECT_FALSE(code2->item.field(QStringLiteral("totp")).contains(QLatin1String("otpauth")));

    // A type value read as a note type makes a secure note whose body is the note.
    const ImportResult bitwarden3 = mapRows(readSample(QStringLiteral("bitwarden-3.csv")));
    const auto *note = findByName(bitwarden3, "My Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->type, ItemType::secureNote);
    EXPECT_TRUE(note->item.field(QStringLiteral("body")).contains(QLatin1String("\n\nNotes can span multiple lines.")));

    // The workbook: shared strings placed by their references, styled empty cells are no data.
    EXPECT_EQ(readSample(QStringLiteral("xlsx-1.xlsx")), (ImportRows{{"Table 1", ""}, {"", "Sample"}}));
}

} // namespace
