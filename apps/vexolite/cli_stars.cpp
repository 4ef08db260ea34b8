// vexolite stars IN: the stars the filter finds in an image, as the filter's own text listing,
// as CSV or as JSON. The module analyses the image within a host session and hands back rows.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_batch.h"
#include "cli_common.h"
#include "cli_memory.h"
#include "cli_options.h"
#include "cli_standard_streams.h"
#include "files/image_files.h"
#include "files/star_positions.h"
#include "hostkit/host_session.h"
#include "hostkit/star_catalogue.h"

namespace {

enum class Format { kText, kCsv, kJson };

struct StarsRun {
    std::string input;
    std::string module;
    Format format = Format::kText;
    int32_t quantity = 100;
    bool effectsOnly = false;
    double minBrightness = 0.0;
    bool fitsCoordinates = false;  // x, y as FITS pixels (1-based, first stored row 1)
    std::string memoryLimit;       // --memory-limit's text
};

}  // namespace

const char *StarsHelpText() {
    return
        "Usage: vexolite stars IN|- [--format text|csv|json] [--quantity Q] [--min-brightness B]\n"
        "                        [--module PATH]\n"
        "\n"
        "Finds the stars in the image IN as the filter does before it paints effects, and\n"
        "prints them: 'text' is the filter's own listing (Diam is the diameter, Bright the\n"
        "brightness in hexadecimal, \"(D)\" marks bright objects that are not star-shaped);\n"
        "'csv' and 'json' give one row per entry with x, y (pixel centres at whole numbers),\n"
        "radius, brightness and red, green, blue (0..1, relative effect weights) and kind\n"
        "(0 not star-shaped, 1 star).\n"
        "\n"
        "  --format F           text (default), csv or json\n"
        "  --quantity Q         only the stars that receive effects at Quantity Q (0..100)\n"
        "  --min-brightness B   only entries with a brightness of at least B (0..1)\n"
        "  --fits-coordinates   csv and json x, y as FITS pixels (1-based, from the first stored row)\n"
        MEMORY_LIMIT_OPTION_HELP
        "  --module PATH        the filter module (default: beside this program)\n"
        "  -h, --help           this text\n"
        "A FITS header with a celestial WCS adds ra and dec (degrees) to csv and json rows.\n";
}

namespace {

// Quantity as --set quantity takes it: decimals allowed, cut to the whole percent as the filter
// reads the setting.
bool ParseQuantity(const std::string &text, int32_t &quantity) {
    double value = 0;
    if (!ParseNumberInRange(text, 0.0, 100.0, value)) return false;
    quantity = int32_t(value);
    return true;
}

// The command line's arguments with their values read: kExitOk, or kExitUsage after printing
// which one does not fit.
int ReadStarsArguments(const StarsArguments &given, StarsRun &args) {
    args.module = given.module;
    args.fitsCoordinates = given.fitsCoordinates;
    args.memoryLimit = given.memoryLimit;
    if (given.format == "csv") args.format = Format::kCsv;
    else if (given.format == "json") args.format = Format::kJson;
    else if (!given.format.empty() && given.format != "text")
        return PrintError("--format needs text, csv or json (got '" + given.format + "')"), kExitUsage;
    if (!given.quantity.empty()) {
        if (!ParseQuantity(given.quantity, args.quantity))
            return PrintError("--quantity needs a number from 0 to 100 (got '" + given.quantity + "')"), kExitUsage;
        args.effectsOnly = true;
    }
    if (!given.minBrightness.empty() && !ParseNumberInRange(given.minBrightness, 0.0, 1.0, args.minBrightness))
        return PrintError("--min-brightness needs a number from 0 to 1 (got '" + given.minBrightness + "')"),
               kExitUsage;
    if (given.inputs.size() > 1) return PrintError("only one input file is accepted"), kExitUsage;
    if (given.inputs.empty()) return PrintError("stars needs an input file (see vexolite stars --help)"), kExitUsage;
    args.input = given.inputs.front();
    return kExitOk;
}

struct Catalogue {
    std::vector<std::string> lines;
    std::vector<VexoliteStarRow> rows;
};

void KeepLine(void *context, const char *line) { static_cast<Catalogue *>(context)->lines.push_back(line); }
void KeepRow(void *context, const VexoliteStarRow *row) { static_cast<Catalogue *>(context)->rows.push_back(*row); }

// A row's position as printed: FITS pixels when asked for, and the sky where the header has it.
struct PrintedPosition {
    double x = 0, y = 0, ra = 0, dec = 0;
    bool sky = false;
};

PrintedPosition PositionOf(const VexoliteStarRow &r, const StarPositions &positions, bool fitsCoordinates) {
    PrintedPosition p{r.x, r.y};
    if (fitsCoordinates) positions.ToFitsPixel(r.x, r.y, p.x, p.y);
    p.sky = positions.ToSky(r.x, r.y, p.ra, p.dec);
    return p;
}

void PrintCsv(const std::vector<VexoliteStarRow> &rows, const StarPositions &positions, bool fitsCoordinates) {
    std::printf("x,y,radius,brightness,red,green,blue,kind%s\n", positions.HasSky() ? ",ra,dec" : "");
    for (const VexoliteStarRow &r : rows) {
        const PrintedPosition p = PositionOf(r, positions, fitsCoordinates);
        std::printf("%.2f,%.2f,%.2f,%.6f,%.6f,%.6f,%.6f,%d", p.x, p.y, r.radius, r.brightness, r.red, r.green,
                    r.blue, int(r.kind));
        if (p.sky)
            std::printf(",%.7f,%.7f\n", p.ra, p.dec);
        else
            std::printf(positions.HasSky() ? ",,\n" : "\n");
    }
}

void PrintJson(const std::vector<VexoliteStarRow> &rows, const StarPositions &positions, bool fitsCoordinates) {
    std::printf("[");
    for (size_t i = 0; i < rows.size(); ++i) {
        const VexoliteStarRow &r = rows[i];
        const PrintedPosition p = PositionOf(r, positions, fitsCoordinates);
        std::printf("%s\n  {\"x\": %.2f, \"y\": %.2f, \"radius\": %.2f, \"brightness\": %.6f, "
                    "\"red\": %.6f, \"green\": %.6f, \"blue\": %.6f, \"kind\": %d",
                    i ? "," : "", p.x, p.y, r.radius, r.brightness, r.red, r.green, r.blue, int(r.kind));
        if (p.sky) std::printf(", \"ra\": %.7f, \"dec\": %.7f", p.ra, p.dec);
        std::printf("}");
    }
    std::printf("%s]\n", rows.empty() ? "" : "\n");
}

// The module's catalogue entry point, found in the already loaded module.
VexoliteAnalyzeStarsProc FindAnalyzeStars(const std::string &path) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library) return nullptr;
    auto proc = reinterpret_cast<VexoliteAnalyzeStarsProc>(dlsym(library, VEXOLITE_ANALYZE_STARS_SYMBOL));
    dlclose(library);  // the FilterModule keeps its own reference
    return proc;
}

}  // namespace

int RunStars(const StarsArguments &given, const char *argv0) {
    StarsRun args;
    if (int code = ReadStarsArguments(given, args); code != kExitOk) return code;
    vexolite_files::MemoryBudget budget;
    if (int code = ResolveCommandBudget(args.memoryLimit, budget); code != kExitOk) return code;
    // "-": the image comes on standard input.
    StandardStreamFiles streams;
    std::vector<std::string> inputs = {args.input};
    if (int code = streams.TakeInput(inputs); code != kExitOk) return code;
    args.input = inputs.front();

    const std::string modulePath = LocateFilterModule(args.module, argv0);
    hostkit::FilterModule module;
    std::string error;
    if (!module.Load(modulePath, error)) {
        PrintError(error);
        return kExitNoModule;
    }
    const VexoliteAnalyzeStarsProc analyze = FindAnalyzeStars(modulePath);
    if (!analyze) {
        PrintError(modulePath + ": the module has no star catalogue");
        return kExitNoModule;
    }
    hostkit::Document document;
    ImageFileDetails details;
    if (!ReadImageFile(args.input, document, details, CommandReadLimits(module, budget), error)) {
        PrintError(error);
        return kExitFailure;
    }
    details.floatScaling = ScaleFloatCountsToUnit(document);
    if (!details.floatScaling.refusal.empty()) return PrintError(FloatScalingNote(args.input, details.floatScaling, false)), kExitFailure;
    if (const std::string note = FloatScalingNote(args.input, details.floatScaling, false); !note.empty()) PrintError(note);
    if (!module.AcceptsMode(document.imageMode)) {
        PrintError(args.input + ": " + hostkit::ModeName(document.imageMode) +
                   " images are not supported by the filter");
        return kExitFailure;
    }

    Catalogue catalogue;
    VexoliteStarQuery query{args.quantity, args.effectsOnly ? 1 : 0, args.minBrightness, &catalogue,
                            args.format == Format::kText ? nullptr : KeepRow,
                            args.format == Format::kText ? KeepLine : nullptr};
    hostkit::HostState state;
    int16_t result = 0;
    {
        // The analysis writes no output, so the session needs no working copy of the pixels.
        hostkit::HostOptions options;
        options.outputInPlace = true;
        hostkit::HostSession session(state, document, options);
        result = session.Call(module.entry(), kFilterSelectorPrepare);
        if (result == 0)
            session.RunWithin([&] { result = analyze(&session.record(), &state.dataCell, &result, &query); });
        const int16_t finished = session.Call(module.entry(), kFilterSelectorFinish);
        if (result == 0) result = finished;
    }
    if (result != 0) {
        PrintError(args.input + ": the star analysis failed (result " + std::to_string(result) + ")");
        return kExitFailure;
    }
    const StarPositions positions(details, document.height);
    if (args.format == Format::kCsv) PrintCsv(catalogue.rows, positions, args.fitsCoordinates);
    else if (args.format == Format::kJson) PrintJson(catalogue.rows, positions, args.fitsCoordinates);
    else for (const std::string &line : catalogue.lines) std::printf("%s\n", line.c_str());
    return kExitOk;
}
