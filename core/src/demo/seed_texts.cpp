/*
 * Builds a fixed table of sample transcripts as string views over literals and hands it out by
 * reference. The first call to seed_rows() runs make_rows(), which appends the rows one after
 * another; later calls return the same vector without rebuilding it. Ages are stored as days ago
 * plus an hour and a minute, so building the table needs no clock, while upload dates are plain
 * fixed text. The vector is shared and const, so a caller that wants the rows sorted or altered
 * has to work on its own copy.
 */
#include "demo/seed_texts.h"

namespace velmora::demo {

namespace {

// SeedRow is filled by position, so every value must keep its place: many neighbouring fields are
// string views, and two swapped ones would still compile. Across the rows, exactly one of video
// and source is filled, exactly one of tldr and tldrDraft is filled, and tldrModel is empty just
// when tldr is. Paragraph starts are seconds from the beginning; they never run backwards and stay
// below durationS, except in the import row, where all of them are 0.
std::vector<SeedRow> make_rows() {
  // The vector grows without a reserve, so a push_back may move the earlier rows; keep no
  // reference to a row while the table is being built. The texts are not affected by such a move,
  // because each view points at a literal that lives as long as the program.
  std::vector<SeedRow> rows;

  // With daysAgo 0 this is the most recent row, at 9:14. Its 2538 seconds are 42:18, and the last
  // paragraph starts at 2320, or 38:40. Adjacent literals are joined with nothing between them, so
  // a piece that continues on the next line has to end in its own space or line break, or two
  // words would run together. The summary is an overview, a blank line, then one "- " point per
  // line, the same shape that generic_tldr() returns.
  rows.push_back(
      SeedRow{1,
              "Simple made slow: what we got wrong about caching",
              "Systems at Scale Conf",
              "k3Vd9sXq2Lw",
              "",
              "url",
              "2026-11-03",
              "en",
              "turbo",
              "sonnet",
              2538,
              0,
              9,
              14,
              "",
              "A cache added to speed up one page became a second source of truth that nobody owned. "
              "The speaker explains what it takes to keep a cache honest.\n"
              "\n"
              "- Treat every cache as a second source of truth, not a speed-up\n"
              "- Keep measuring the uncached path, especially after a deploy\n"
              "- Guard popular keys against stampedes when they expire\n"
              "- Give each cache an owner, a memory budget and a kill switch\n"
              "- Prefer short expiry times with jitter over entries that live for days",
              "",
              {
                  {12,
                   "Thanks for having me. This talk is about the cache we added five years ago to make one slow "
                   "page fast, and about everything that cache has taught us since."},
                  {167,
                   "First, some context. We ran a fairly ordinary web shop: one big relational database, a dozen "
                   "services, and a team that was proud of how quickly it shipped."},
                  {390,
                   "The mistake was treating the cache as a speed-up. The moment other code starts reading from it, "
                   "the cache is a second source of truth, and now there are two places where the answer can be "
                   "wrong."},
                  {665,
                   "Nobody measured the uncached path any more. When the cache went cold after a deploy, requests took "
                   "eight seconds, and we only found out because the whole site fell over at nine in the morning."},
                  {1062,
                   "Then came the stampede. A popular key expired, a thousand requests missed the cache at once, and "
                   "every one of them went to the database to rebuild the same value."},
                  {1458,
                   "Every cache needs an owner. Ours had four teams writing keys into it and none of them deleting "
                   "any, so we cached things that nobody could explain."},
                  {1916,
                   "Give the cache a budget for memory and for staleness, and give it a kill switch, so you can turn "
                   "it off and watch the system still stand up."},
                  {2320,
                   "If I could keep one rule, it would be short expiry times with a little jitter. Caches that live "
                   "for days hide bugs; a cache that forgets quickly keeps you honest."},
              }});

  // The text has accented letters, which take more than one byte each in UTF-8, so size() on these
  // views is larger than the number of letters, and cutting at an arbitrary offset could split
  // one. The duration of 4360 seconds passes the hour (1:12:40), while the last paragraph still
  // starts below it, at 3491 or 58:11.
  rows.push_back(
      SeedRow{2,
              "Ako sa učiť rýchlejšie: rozhovor s neurovedkyňou",
              "Podcast Na vlne",
              "Zr8nP1aVt0c",
              "",
              "url",
              "2026-11-19",
              "sk",
              "turbo",
              "sonnet",
              4360,
              1,
              21,
              40,
              "",
              "Neurovedkyňa vysvetľuje, prečo opakované čítanie klame a čo naozaj pomáha zapamätať si učivo. "
              "Rozhovor sa venuje vybavovaniu, rozloženému opakovaniu a spánku.\n"
              "\n"
              "- Opakované čítanie vytvára len pocit známosti\n"
              "- Vybavovanie vlastnými slovami posilňuje pamäť\n"
              "- Rozložené opakovanie po dni, po troch dňoch a po týždni\n"
              "- Hlboký spánok presúva naučené do dlhodobej pamäti\n"
              "- Testujte sa skôr, ako sa cítite pripravení",
              "",
              {
                  {8,
                   "Vitajte pri ďalšej epizóde podcastu Na vlne. Dnes je mojím hosťom neurovedkyňa, ktorá skúma, ako "
                   "si mozog ukladá nové informácie a prečo veľa z nich tak rýchlo zabudneme."},
                  {75,
                   "Väčšina ľudí sa učí tak, že si text prečíta znova a znova. Pôsobí to príjemne, lebo text sa nám "
                   "zdá známy, no známosť nie je to isté ako schopnosť si ho vybaviť."},
                  {572,
                   "Oveľa lepšie funguje vybavovanie. Zatvorte knihu a skúste zapamätané povedať vlastnými slovami. "
                   "Je to namáhavé, ale práve táto námaha posilňuje stopu v pamäti."},
                  {1084,
                   "Druhým nástrojom je rozložené opakovanie. Namiesto jedného dlhého večera pred skúškou sa k učivu "
                   "vraciate po dni, po troch dňoch a po týždni."},
                  {1907,
                   "Veľmi podceňujeme spánok. Počas hlbokého spánku mozog prehráva, čo sme sa cez deň naučili, a "
                   "presúva to do dlhodobej pamäti. Noc bez spánku pred skúškou je preto zlý obchod."},
                  {2660,
                   "Pomáha aj striedanie tém. Keď sa v jednom sedení učíte viac príbuzných vecí naraz, mozog ich musí "
                   "neustále rozlišovať, a to sa neskôr vypláca."},
                  {3491,
                   "Ak by si poslucháči mali zapamätať jedinú vec, nech je to táto: testujte sa skôr, ako sa cítite "
                   "pripravení. Chyby pri vybavovaní nie sú zlyhanie, ale súčasť učenia."},
              }});

  // A url row can have a filePath too: the path is separate from where the recording came from,
  // which is still given by the video id. The file name is the title in lower case with hyphens
  // for spaces, so a changed title calls for a changed path. The minute is written 2, not 02,
  // because a leading zero makes an integer literal octal, and 08 or 09 would not compile.
  rows.push_back(SeedRow{
      3,
      "Twenty years of maintaining an open-source database",
      "Commit History",
      "h7Yb2QmE9sA",
      "",
      "url",
      "2026-11-14",
      "en",
      "turbo",
      "opus",
      6485,
      3,
      18,
      2,
      "/home/me/Documents/Transcripts/twenty-years-of-maintaining-an-open-source-database.md",
      "The maintainer of a long-lived open-source database explains how it stayed reliable for twenty years. "
      "Compatibility, testing and the word no matter more than new features.\n"
      "\n"
      "- Saying no to features is the core of maintenance\n"
      "- The file format has stayed compatible since 2006\n"
      "- A large test suite runs on every commit, and two rewrites were abandoned\n"
      "- Support contracts pay for the project's stability",
      "",
      {
          {20,
           "I started this database as a weekend project in 2004, and I still answer most of the bug reports "
           "myself. People ask what the secret is. Mostly it is saying no."},
          {295,
           "Every week someone offers a feature that would be lovely for them and a burden for everyone else "
           "forever. Saying no politely, with a reason, is the most important maintenance work I do."},
          {1630,
           "The file format has stayed compatible since 2006. A file written by the first stable release still "
           "opens today, and we treat any change that breaks that as a bug, not as a trade-off."},
          {3156,
           "What makes that possible is the test suite. It is many times larger than the code itself, and it "
           "runs on every commit, on machines we keep around only for that purpose."},
          {4502,
           "We tried to rewrite the storage engine twice and abandoned both attempts. The second one was faster "
           "on paper, but the pages it cached in memory behaved differently after a crash, and we could not "
           "prove it safe."},
          {5988,
           "As for money: the project lives on support contracts with a handful of companies that depend on "
           "it. They pay for answers and for stability, which happens to be what the project is good at."},
      }});

  // A local recording: there is no video id, so source holds the path, and channel and upload date
  // stay empty. It has no finished summary, so tldr and tldrModel are empty and the text sits in
  // tldrDraft instead. For a library item with a draft, finish_job puts that draft in place when a
  // Tldr job ends, and falls back to generic_tldr() only when the draft is empty. A draft
  // therefore has to fit its own transcript, as this one does with its three agreed changes.
  rows.push_back(SeedRow{
      4,
      "Team offsite retro, 12 November",
      "",
      "",
      "/home/me/Recordings/offsite-retro-2026-11-12.m4a",
      "file",
      "",
      "en",
      "medium",
      "",
      3511,
      6,
      10,
      27,
      "",
      "",
      "The team looked back at the quarter during the offsite and agreed on three changes. "
      "Late release trains, stale runbooks and a full disk were the main complaints.\n"
      "\n"
      "- The release train often leaves late because of last-minute merges\n"
      "- Several runbooks are out of date\n"
      "- A build server disk filled up with an image cache nobody owned\n"
      "- Agreed: a merge freeze, a runbook review and an owner for the build servers",
      {
          {5,
           "Okay, let's start. This is the retro for the offsite, and for the whole quarter really. I'd like us "
           "to end with three changes we actually agree on, not a wish list."},
          {202,
           "First topic, the release train. We ship every two weeks, but half the time the train leaves late "
           "because one team is still merging on the last afternoon."},
          {849,
           "Second, the runbooks. During the outage in October the runbook for the payment service pointed to "
           "a dashboard that no longer exists. Several runbooks are simply out of date."},
          {1791,
           "And the outage itself: the build servers ran out of disk because the image cache was never "
           "cleaned up. Nobody owned it, so nobody noticed it growing for months."},
          {2497,
           "So, proposals. Freeze merges the morning before the train leaves. Review every runbook that an "
           "on-call person touched last quarter. Put a cleanup job and an owner on the build servers."},
          {3312,
           "Everyone agreed on those three. Priya will write them up, and we'll check at the next retro whether "
           "they happened. Thanks all, and thanks for the snacks."},
      }});

  // The summary repeats facts from the paragraphs, such as the years 1919 and 1935, the three
  // languages and the three names, so an edit to one has to be carried over to the other. The
  // duration of 5472 seconds is 1:31:12, and the last of the five paragraphs starts at 4364, or
  // 1:12:44.
  rows.push_back(SeedRow{
      5,
      "Prednáška: Bratislava medzi dvoma vojnami",
      "Mestské múzeum, cyklus prednášok",
      "B4dLw0xKc6M",
      "",
      "url",
      "2026-11-06",
      "sk",
      "large-v3",
      "sonnet",
      5472,
      12,
      20,
      15,
      "",
      "Prednáška sleduje, ako sa Bratislava zmenila medzi dvoma svetovými vojnami. "
      "Hovorí o jazykoch, menách, novej univerzite aj o stavbách.\n"
      "\n"
      "- Mesto hovorilo tromi jazykmi a malo tri mená\n"
      "- V roku 1919 dostalo meno Bratislava\n"
      "- V tom istom roku 1919 vznikla univerzita\n"
      "- Manderlák z roku 1935 bol prvý výškový dom mesta\n"
      "- Promenáda pri Dunaji bola centrom spoločenského života",
      "",
      {
          {15,
           "Dobrý večer, vitajte na ďalšej prednáške nášho cyklu. Dnes sa pozrieme na Bratislavu medzi dvoma "
           "vojnami, na mesto, ktoré sa za dvadsať rokov zmenilo na nepoznanie."},
          {468,
           "Pred prvou vojnou sa tu bežne hovorilo tromi jazykmi: nemecky, maďarsky a slovensky. Mesto malo tri "
           "mená, Pressburg, Pozsony a Prešporok, a každé patrilo inej časti obyvateľov."},
          {1590,
           "V roku 1919 dostalo mesto nové meno Bratislava a stalo sa súčasťou Československa. V tom istom roku "
           "vznikla univerzita, ktorá neskôr prijala meno Komenského."},
          {2945,
           "Medzi vojnami sa veľa stavalo. V roku 1935 vyrástol Manderlák, prvý výškový dom v meste, a ľudia "
           "sa chodili pozerať na výťah, ktorý ich vyviezol až na strechu."},
          {4364,
           "Spoločenský život sa odohrával na nábreží a na promenáde pri Dunaji. Tam sa stretávali študenti, "
           "úradníci aj obchodníci, a práve tam bolo najlepšie vidieť, ako sa mesto mení."},
      }});

  // The longest and oldest row: 10487 seconds is 2:54:47, and it lies 25 days back. Its five
  // paragraphs are far apart, with up to 2625 seconds (43:45) between two starts, so a start time
  // says nothing about how long the paragraph's own words take. Like the offsite row it has only a
  // draft summary, but here the source is a video, so both kinds of source occur without a
  // finished summary.
  rows.push_back(SeedRow{
      6,
      "How bridges fail: lessons from structural forensics",
      "Open Engineering Lectures",
      "m2Tq8VfJx5U",
      "",
      "url",
      "2026-10-22",
      "en",
      "turbo",
      "",
      10487,
      25,
      7,
      48,
      "",
      "",
      "Bridges rarely fail without warning; the damage is usually on record long before. "
      "The lecture walks through the slow causes and how design can help.\n"
      "\n"
      "- Fatigue cracks grow at welds and bolt holes with every load\n"
      "- Water rusts the reinforcement and bursts concrete from within\n"
      "- Inspection reports are often filed and then ignored\n"
      "- Design every critical joint so that it can be inspected",
      {
          {30,
           "Welcome to this lecture on structural forensics. We are going to look at why bridges fail, and the "
           "uncomfortable answer is that the warning signs are usually visible years in advance."},
          {1274,
           "Start with fatigue. Steel that is loaded and unloaded millions of times develops small cracks at "
           "welds and bolt holes, and those cracks grow a little with every passing truck."},
          {3820,
           "Water is the other slow enemy. It gets into joints, rusts the reinforcing bars inside the concrete, "
           "and the rust takes up more room than the steel, so the concrete bursts from within."},
          {6445,
           "In almost every collapse we studied, an inspection report had described the damage. The reports "
           "were filed, the repairs were postponed, and the budget went to new projects instead."},
          {9068,
           "The lesson for engineers is to design for inspection: make every critical joint reachable, visible "
           "and replaceable, because a part nobody can see is a part nobody will check."},
      }});

  // This row is 2 days old and so newer than the four before it, which shows that ids do not
  // follow time. By daysAgo, from newest to oldest, the ids run 1, 2, 7, 3, 8, 4, 5, 6. Anything
  // that needs the newest first has to sort by age and cannot rely on the position in the table.
  rows.push_back(
      SeedRow{7,
              "Elektrická sieť bez uhlia: čo nás čaká",
              "Podcast Pod napätím",
              "Tn4sQe7Wd2k",
              "",
              "url",
              "2026-11-15",
              "sk",
              "turbo",
              "sonnet",
              3492,
              2,
              19,
              5,
              "",
              "Podcast rozoberá, ako udržať elektrickú sieť v rovnováhe bez uhoľných elektrární. "
              "Odpoveďou je kombinácia viacerých riešení naraz.\n"
              "\n"
              "- Sieť musí byť v každej sekunde v rovnováhe\n"
              "- Batérie vyrovnajú krátke výkyvy\n"
              "- Prepojenia so susednými sieťami presúvajú elektrinu\n"
              "- Presúvanie spotreby šetrí peniaze domácností",
              "",
              {
                  {9,
                   "Vitajte pri podcaste Pod napätím. Dnes hovoríme o tom, ako bude vyzerať elektrická sieť, keď z nej "
                   "zmiznú uhoľné elektrárne, a čo to znamená pre bežnú domácnosť."},
                  {214,
                   "Sieť musí byť v každej sekunde v rovnováhe. Koľko elektriny sa spotrebuje, toľko sa musí aj "
                   "vyrobiť, inak sa začne meniť frekvencia a ochrany začnú odpájať zariadenia."},
                  {880,
                   "Uhoľné bloky doteraz robili veľkú časť tejto práce, lebo sa dali pridať alebo ubrať podľa potreby. "
                   "Slnko a vietor sa riadiť nedajú, takže rovnováhu musí držať niečo iné."},
                  {1530,
                   "Jednou odpoveďou sú batérie. Dnes už vedia reagovať rýchlejšie ako akákoľvek elektráreň a "
                   "vyrovnajú krátke výkyvy, aj keď na celé dni bez vetra zatiaľ nestačia."},
                  {2210,
                   "Druhou sú prepojenia so susednými sieťami. Keď u nás nefúka, v Rakúsku alebo v Poľsku fúkať môže, "
                   "a silné vedenia cez hranice dovolia elektrinu presúvať tam, kde chýba."},
                  {2950,
                   "A treťou je presúvanie spotreby. Ohrev vody, nabíjanie auta či práčka môžu bežať vtedy, keď je "
                   "elektriny dosť, a domácnosť za to zaplatí menej."},
              }});

  // An imported text has no audio behind it, so the duration and every paragraph start are 0 and
  // the speech model is empty; order in the list is all that keeps the paragraphs in sequence. Do
  // not sort them by start time with an unstable sort, since all keys are equal. The same path
  // stands in source and filePath because the imported file is itself the transcript, just as
  // finish_job sets both from the job's input. A summary is still possible, so tldrModel is
  // filled.
  rows.push_back(
      SeedRow{8,
              "Notes from the platform guild, 29 October",
              "",
              "",
              "/home/me/Notes/platform-guild-2026-10-29.md",
              "import",
              "",
              "en",
              "",
              "sonnet",
              0,
              4,
              16,
              30,
              "/home/me/Notes/platform-guild-2026-10-29.md",
              "The platform guild met to clean up old tooling and unclear ownership. "
              "Three decisions came out of the meeting.\n"
              "\n"
              "- Retire the old deploy scripts by the end of the year\n"
              "- Give every shared service a named owning team\n"
              "- Every incident write-up gets a second reader from another team",
              "",
              {
                  {0,
                   "Platform guild, 29 October. Present: eleven people from six teams. Agenda: old deploy scripts, "
                   "ownership of shared services, incident write-ups."},
                  {0,
                   "The old deploy scripts in the tools repository are still used by two teams. We agreed to retire "
                   "them by the end of the year and to help both teams move to the pipeline."},
                  {0,
                   "Several shared services have no clear owner: the log shipper, the internal package mirror and the "
                   "status page. Each of them gets a named owning team before the next guild."},
                  {0,
                   "Incident write-ups are often published without anyone outside the team reading them first. From "
                   "now on every write-up gets a second reader from another team."},
                  {0,
                   "Next guild in four weeks. Action items are tracked on the guild board, and anyone can add topics "
                   "until the Friday before."},
              }});

  // Returning the local by name lets the vector be built in place or moved, so the rows and their
  // paragraph lists are not copied on the way out.
  return rows;
}

}  // namespace

// The reference stays valid until the program's statics are destroyed, and so do the views inside
// the rows, which makes it fine to keep pointers to rows between calls. Nothing here changes the
// vector after it is built, so its elements do not move.
const std::vector<SeedRow>& seed_rows() {
  // A function-local static is initialised on the first call, and the language makes other threads
  // wait until that is done, so make_rows() completes once. If it threw, for instance for lack of
  // memory, the static would stay uninitialised and the next call would try again.
  static const std::vector<SeedRow> rows = make_rows();
  return rows;
}

}  // namespace velmora::demo
