// What "ruttmoor-sim --help", "ruttmoor-sim COMMAND --help" and "--version" print:
// the commands, their options and their outputs, kept here in one place so that the
// help and the usage lines printed on bad usage never disagree.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/fingerprint.h"
#include "tools/sim_tool.h"
#include "version.h"

// One command's help texts: the same name and usage feed the usage lines, the overview list and
// the per-command help, so they cannot drift apart. No field may be null: print_usage_line reads
// usage[0], and an empty usage means the command takes no arguments.
struct CommandHelp {
    // Must spell the command word exactly as main's commands table does. find_help compares
    // case-sensitively, and main passes argv[1] straight to print_command_usage.
    const char *name;
    const char *usage;   // the arguments after the command word
    const char *summary; // one line for the overview
    const char *details; // the options and the output
};

// The order here is the order of both the usage lines and the overview list. Each details text is
// printed verbatim and ends in its own newline. The defaults it states, such as crf450(2013), 10
// seconds and friction 1 for ride, repeat RideOptions' initializers in sim_main.cpp, so a change
// to one needs the other.
static const CommandHelp command_help[] = {
    {"trackinfo", "TRACKDIR", "a track's summary: its lap layout, starting gates and hash",
     "Loads the track and prints the lines of its \".trackinfo\" file, which it also\n"
     "writes as TRACKDIR.trackinfo into the home folder:\n"
     "  dir=, longname=   the track directory and its display name\n"
     "  firstlap=         checkpoints in the first lap   } the lap layout\n"
     "  normallap=        checkpoints in every later lap }\n"
     "  gatecount=        starting gates (places on the grid)\n"
     "  hash=             the track hash online games compare\n"
     "followed by lines beginning with \"#\" that say the same in words.\n"},
    {"terrain", "TRACKDIR X Z", "the ground at a point of a track",
     "Prints \"height=H tile=T normal=NX,NY,NZ\": the ground height (ft), the tile type\n"
     "and the unit surface normal at X, Z (ft; y is up, -z is north).\n"},
    {"bike", "NAME", "one bike of the catalogue: gearing, torque and body masses",
     "Prints key=value lines: name, class, sprockets, gears, torque_peak (ft lbf @ rpm),\n"
     "rev_limit, then body=NAME mass=SLUG inertia=IXX,IYY,IZZ for each of the seven\n"
     "bodies and total_mass. An unknown NAME is an error (see \"ruttmoor-sim bikes\").\n"},
    {"bikes", "", "the bike catalogue: each bike's name and engine class",
     "Prints one line per bike of the catalogue: its name (as --bike and \"bike NAME\"\n"
     "take it) and its engine class (450f, 250f, 250, 125 or 50).\n"},
    {"ride", "(TRACKDIR | --flat) [options]",
     "one rider on a control script, a CSV row every 1/8 s",
     "One rider without a race: on a track it starts on the starting grid (the first\n"
     "place of the first gate) unless --start says otherwise; --flat is endless flat\n"
     "ground.\n"
     "  --bike NAME            the bike (default crf450(2013); see ruttmoor-sim bikes)\n"
     "  --set KEY=VALUE        a bike setup value, as the configuration file names it\n"
     "                         (for example auto_shift=no); may be repeated. The\n"
     "                         setup starts as the game's: the defaults with the\n"
     "                         assists of stability 100 (--set stability=N changes\n"
     "                         them all, later --set values override one)\n"
     "  --script FILE          the control script (below); without one the bike idles\n"
     "  --seconds S            how long to ride (default 10)\n"
     "  --start X,Z,HEADING[,HEIGHT]  where to start: ft, degrees (0 faces -z, north),\n"
     "                         and ft above the ground to drop from\n"
     "  --friction MU          the flat ground's friction (default 1)\n"
     "  --record-audio FILE    record the engine heard from the seat as the game's\n"
     "                         --record-audio does (8-bit stereo, 88320 frames/s)\n"
     "  --tick-log FILE        with --record-audio: t,rpm,torque,firing_hz per tick\n"
     "A control script is a text file of lines\n"
     "  T THROTTLE FRONT_BRAKE REAR_BRAKE STEER CLUTCH DAB BACK_UP LEAN SHIFT\n"
     "T is seconds from the start, never less than the line before; the inputs hold\n"
     "from T until the next line (all 0 before the first). THROTTLE, the brakes, DAB\n"
     "and BACK_UP are 0..1; STEER -1..1 (positive leans and turns right); CLUTCH is\n"
     "the lever, 0 let out .. 1 pulled in; LEAN -1..1 (negative leans forward); SHIFT\n"
     "-1, 0 or 1 (changing it to 1 or -1 shifts up or down). Blank lines and lines\n"
     "starting with # are skipped. Example, full throttle after half a second:\n"
     "  0   0 0 0 0 1 0 0 0 0\n"
     "  0.5 1 0 0 0 0 0 0 0 0\n"
     "Output: the header t,x,y,z,forward_mph,rpm,gear,roll_deg,pitch_deg,steer_deg,\n"
     "crashed,front_contact,rear_contact,ground_mph and a row at t = 0 and every 1/8 s:\n"
     "time (s), the frame's position (ft), its speed along the bike's own forward axis\n"
     "(mph; less than the ground speed while the bike slides sideways or pitches),\n"
     "engine rpm, gear (1 = first), roll (positive leaning right), pitch (positive nose\n"
     "up) and steering angle (degrees), 0/1 for crashed and for each wheel touching the\n"
     "ground, and the frame's speed over the ground (mph, horizontal).\n"},
    {"bench", "[--riders N] [--seconds S] [--track TRACKDIR] [--pile]",
     "how fast the simulation runs",
     "N riders (default 40) spread over the track (default fernbottom) ride a fixed\n"
     "script for S simulated seconds (default 60); prints timing figures as key=value\n"
     "lines, among them the simulated seconds per real second. With --pile they start\n"
     "crowded on one spot and ride into each other, a pile-up held in contact.\n"},
    {"race", "--track TRACKDIR [options]", "a whole race as the game runs it",
     "A race set up and stepped as the game does, without a window. Results, demos and\n"
     "series standings go to the home folder as the game would leave them. Every\n"
     "computer rider rides its bike's own setup, as against a person (the game gives\n"
     "the player's setup to a followed computer rider when no one rides).\n"
     "  --lineup CODES         comma-separated codes, one per grid place: 0 a rider\n"
     "                         of the demo played (or empty), 1 the local rider\n"
     "                         (needs --script), 2 a computer rider, 3 one on a 125,\n"
     "                         4 one on a 250, 1000+N the computer rider with number\n"
     "                         N (20..99); default 1 with --script, else 2\n"
     "  --laps N               laps (default 3); --minutes M a race of M minutes\n"
     "  --script FILE          the local rider's control script (see ride --help)\n"
     "  --seconds S            stop after S simulated seconds (default 3600)\n"
     "  --skill 0|1|2          the computer riders' lines: novice, amateur, expert\n"
     "  --seed N               another race of the same field: the race clock the\n"
     "                         generator is seeded from (default 0)\n"
     "  --record               record a demo; --play FILE plays one (its riders take\n"
     "                         the places of code 0)\n"
     "  --time-trial           a time trial of the local rider (needs --script)\n"
     "  --bike NAME, --set KEY=VALUE   the local rider's bike and setup\n"
     "  --learn                computer riders learn lines (the line files are written)\n"
     "  --erode E              the wheels dig ruts, 0..100 (default 0: the ground stays)\n"
     "  --roostfrequency N     roost particles in flight, 0..1000 (default 1000)\n"
     "  --save-terrain FILE    the heights at the end as a 16-bit grey PNG: 1/256 ft a\n"
     "                         step from 32 ft below the track's lowest point (unit\n"
     "                         and base in its text chunk)\n"
     "  --trace                list each crash, recovery, tangle and missed gate\n"
     "  --record-audio FILE    record the engines heard from the local (or first)\n"
     "                         rider's seat as the game's --record-audio does;\n"
     "                         --tick-log FILE beside it that rider's engine per tick\n"
     "  --listen-camera N      with --record-audio: hear the race from the track's\n"
     "                         camera N (0 the first) instead, turned to that rider\n"
     "  --debug                extra lines in the log\n"
     "Output: \"order t=S POS:NUMBER/GATES ...\" every 10 s, then per rider \"result POS\n"
     "NUMBER BIKE LAPS TOTAL_S BEST_LAP BEST_S PENALTY_S\", \"rider SLOT NUMBER\n"
     "crashes=... gates_missed=... passes=...\", with --erode or --save-terrain \"terrain\n"
     "changed=SAMPLES deepest=FT highest=FT\", \"finished=0|1 frames=N\" and the timing line.\n"},
    {"online", "HOST:PORT [--riders N] [--script FILE] [--seconds S]",
     "riders racing through a game server",
     "N headless clients (default 1) connect to the server and race its first race on\n"
     "its track: with --script the first half ride the control script, the others are\n"
     "computer riders on the track's lines. Each reports its rider's state and gates\n"
     "as the game's client does. Leaves when the server's first race has ended (or\n"
     "after S real seconds, default 600) and prints the \"result ...\" lines of race,\n"
     "\"view CLIENT POSITION...\" (each client's running order from the gate times it\n"
     "was sent), then one \"client I position=P round_trip_ms=R resends=N bytes_in=B\n"
     "bytes_out=B ...\" line per client and \"finished=0|1 seconds=S\".\n"},
    {"seed",
     "TRACKDIR [--practice N] [--passes N] [--races N] [--riders N] [--spread FT] [--out DIR]",
     "the learnt lines a track ships with",
     "Practises the track's designed route (at most N passes, default 20), lowering its\n"
     "speeds before each spot where the rider got into trouble, then rides it several\n"
     "times (default 10 passes) from across the grid at different paces and on lines\n"
     "up to FT either side of the route (default 3.5), then runs races of computer\n"
     "riders on what was learnt; writes lines_novice, lines_amateur and lines_expert\n"
     "into the home folder's track folder, and copies them to DIR. See\n"
     "data/tracks/README.md.\n"},
    {"export-pov", "TRACKDIR FILE", "the track as a POV-Ray scene",
     "Writes FILE (replaced whole) as the track editor's \"track.pov\": the ground as a\n"
     "mesh coloured by its tiles and baked light, the statues' models, the billboards,\n"
     "the sun and sky of the track's lighting and a camera behind the starting grid.\n"
     "Prints \"wrote=FILE\". Render it with \"povray +IFILE +W800 +H600\".\n"},
};

// Looks up a command's help by name, or gives nullptr when none matches.
static const CommandHelp *find_help(const char *command)
{
    // A linear, case-sensitive scan, so "Ride" finds nothing. If two entries ever shared a name,
    // the first would always win.
    for (const CommandHelp &h : command_help)
        if (strcmp(h.name, command) == 0)
            return &h;
    // Callers treat nullptr as an unknown command: print_command_usage falls back to the whole
    // usage list, and print_tool_help reports failure.
    return nullptr;
}

// Writes one usage line. Only the first line of a block carries "usage:"; later lines start with
// six spaces, the width of "usage:", so the command names line up.
static void print_usage_line(FILE *out, const CommandHelp &h, bool first)
{
    // The separating space is printed only when there are arguments. For example, "bikes" gives
    // "usage: ruttmoor-sim bikes" with no trailing space, while "terrain" gives "usage:
    // ruttmoor-sim terrain TRACKDIR X Z".
    fprintf(out, "%s ruttmoor-sim %s%s%s\n", first ? "usage:" : "      ", h.name,
            h.usage[0] ? " " : "", h.usage);
}

// Prints every command's usage line, in table order, as the fallback on bad usage and after an
// unknown command's help request.
void print_tool_usage(FILE *out)
{
    // Cleared after the first entry so that only the opening line carries the "usage:" label.
    bool first = true;
    for (const CommandHelp &h : command_help) {
        print_usage_line(out, h, first);
        first = false;
    }
    // The closing line uses seven spaces, the width of "usage: ", so "ruttmoor-sim" stays in the
    // same column as in the lines above.
    fprintf(out, "       ruttmoor-sim [COMMAND] --help | --version\n");
}

// Prints the short usage for a command that was named but given wrong arguments. sim_main calls it
// with fixed names such as "terrain" and "ride", and with argv[1] when no command matched.
void print_command_usage(const char *command, FILE *out)
{
    const CommandHelp *h = find_help(command);
    // A known name gets its single usage line plus a pointer to its full help. An unknown or
    // misspelt name gets the whole list instead, so the user still sees every valid command.
    if (h) {
        print_usage_line(out, *h, true);
        // Uses h->name rather than the command argument, although the two are equal here since
        // find_help matched them exactly.
        fprintf(out, "(ruttmoor-sim %s --help says more)\n", h->name);
    } else {
        print_tool_usage(out);
    }
}

// Returns false only when a command was named but is not in the table. main then prints the tool
// usage on standard error and exits with status 2 instead of 0.
bool print_tool_help(const char *command, FILE *out)
{
    // main passes nullptr when "--help" is itself argv[1] or no command word was given, which
    // selects the general help below.
    if (command) {
        const CommandHelp *h = find_help(command);
        if (!h)
            return false;
        print_usage_line(out, *h, true);
        // The blank line separates the usage line from the details. Details need no trailing
        // newline here because each text already ends with one.
        fprintf(out, "\n%s", h->details);
        return true;
    }
    // The general help: how the tool finds its data and where it logs, then a one-line summary per
    // command.
    fprintf(out, "usage: ruttmoor-sim COMMAND [ARGUMENTS]\n"
                 "The game's own simulation without a window. It finds the game data as the\n"
                 "game does (QK_HOME, else the folder holding the program when zzzz.saf is\n"
                 "there, else the installed data folder) and logs to ruttmoor-sim.log in the\n"
                 "home folder. Commands:\n");
    for (const CommandHelp &h : command_help)
        fprintf(out, "  %-10s %s\n", h.name, h.summary);
    // The exit codes stated here must match EXIT_DONE, EXIT_FAILED and EXIT_USAGE as main and the
    // commands return them.
    fprintf(out, "\"ruttmoor-sim COMMAND --help\" tells more of each. Exit status: 0 done,\n"
                 "1 the data or the track could not be loaded (or written), 2 bad usage.\n");
    // The general help always succeeds.
    return true;
}

// Prints the version label, then the build fingerprint as lowercase hex on the same line, for
// "--version". main only reaches this when "--version" is the sole argument.
void print_tool_version(FILE *out)
{
    fprintf(out, "ruttmoor-sim %s\nbuild fingerprint ", RUTTMOOR_VERSION_LABEL);
    // Called before build_fingerprint() is read, with the same label printed on the first line, so
    // the bytes printed belong to that label.
    build_fingerprint_compute(RUTTMOOR_VERSION_LABEL);
    const uint8_t *fingerprint = build_fingerprint();
    // Reads exactly 32 bytes from the returned pointer and prints each as two hex digits, giving
    // 64 characters.
    for (int i = 0; i < 32; i++)
        fprintf(out, "%02x", fingerprint[i]);
    // Ends the fingerprint line; the loop above prints no newline of its own.
    fprintf(out, "\n");
}
