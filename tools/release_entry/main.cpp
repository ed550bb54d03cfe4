// Prints the release-feed entry of a release file, signed with a seed:
//   corvane_release_entry --seed <seed file> --version 1.3.0 [--build 42] [--platform linux]
//                         [--url https://...] <file>
//   corvane_release_entry --seed <seed file> --public-key
// The entry holds what every installed copy checks before and after the download: "sha256",
// "size" and "ed_signature" (over the update manifest of this platform, version and build).
// --public-key prints the seed's public half, the value of CORVANE_UPDATE_PUBLIC_KEY for
// builds that trust it. The seed is never printed.
#include "release_entry/release_signing.h"

#include "core/base/errors.h"
#include "core/updates/app_updates.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace corvane;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Prints the signed release-feed entry of a release file."));
    cli.addHelpOption();
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("The signing seed (base64 text file)."),
                                     QStringLiteral("file"));
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("The release's version."),
                                        QStringLiteral("version"));
    const QCommandLineOption buildOpt(QStringLiteral("build"), QStringLiteral("The release's build number."),
                                      QStringLiteral("number"));
    const QCommandLineOption platformOpt(QStringLiteral("platform"),
                                         QStringLiteral("windows, linux or macos (default: this build's)."),
                                         QStringLiteral("name"), AppBuildInfo::current().platform);
    const QCommandLineOption urlOpt(QStringLiteral("url"), QStringLiteral("The file's https address."), QStringLiteral("url"));
    const QCommandLineOption publicOpt(QStringLiteral("public-key"), QStringLiteral("Print the seed's public key only."));
    cli.addOptions({seedOpt, versionOpt, buildOpt, platformOpt, urlOpt, publicOpt});
    cli.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The release file."));
    cli.process(app);

    try {
        if (!cli.isSet(seedOpt))
            throw FormatException("--seed is required");
        const SecretBytes seed = release::readSeedFile(cli.value(seedOpt));
        if (cli.isSet(publicOpt)) {
            std::printf("%s\n", qPrintable(release::publicKeyOf(seed)));
            return 0;
        }
        if (cli.positionalArguments().size() != 1)
            throw FormatException("one release file is required");
        release::EntryFields fields;
        fields.version = cli.value(versionOpt);
        if (!SemVer::tryParse(fields.version))
            throw FormatException("--version must be a version such as 1.3.0");
        if (cli.isSet(buildOpt)) {
            bool ok = false;
            fields.build = cli.value(buildOpt).toLongLong(&ok);
            if (!ok)
                throw FormatException("--build must be a whole number");
        }
        fields.platform = cli.value(platformOpt);
        if (cli.isSet(urlOpt))
            fields.url = cli.value(urlOpt);
        const release::FileDigest digest = release::digestOfFile(cli.positionalArguments().front());
        std::printf("%s\n", dumpCompact(release::releaseEntry(fields, digest, seed)).c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvane_release_entry: %s\n", describeError(e).c_str());
        return 1;
    }
}
