/*
 * Builds a reproducible set of marked test documents in several languages, with names, dates,
 * towns and amounts standing in marks such as [[name/greeting:Anna]]. gateDocuments() walks over
 * the kits, gives each language one Writer with a fixed seed and lets it make its documents one
 * after another. A Writer takes its choices from a single Draw whose state moves on with each
 * number, so a draw that is added, dropped or moved changes what that writer makes afterwards.
 * Phrases become text in fill(), which also sets the marks, while the fixed documents are copied
 * as they are written.
 */
#include "RedactionGate.h"

#include <QStringList>

#include <cstdint>
#include <vector>

// The people are drawn from lists written here for each language, not from the lists the name
// finder reads, so that what the documents hold is not what the finder already knows by
// construction: common given names and surnames, some of them words of the language too ("Will",
// "Barış", "Speranza", "Koch", "Król") and surnames with particles ("de Vries", "van den Berg").
// The phrases are ordinary letters, notes and documentation in each language.
//
// Changing a list or a phrase changes the documents, and their answers must then be renewed
// (redaction-gate/README.md).

namespace zintu::testing {

namespace {

// splitmix64: the same numbers on every platform and compiler, unlike the standard
// distributions.
class Draw {
public:
    // The seed alone decides the whole sequence. Small seeds that lie next to each other, such as
    // 1 and 2, still give sequences that look unrelated, because next() mixes the state thoroughly
    // before it hands out a number; that is why the callers can simply count seeds up.
    explicit Draw(uint64_t seed) : m_state(seed) {}
    // Steps the state by a fixed odd constant and returns a scrambled copy of it; the scrambling
    // never flows back into the state. All arithmetic is unsigned, so overflow wraps modulo 2^64
    // by the rules of the language and gives the same bits everywhere.
    uint64_t next() {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives a number from 0 to n - 1; n must be at least 1, since the remainder by zero is
    // undefined. The remainder is taken in 64 bits before the cast, so the result fits an int. The
    // length of a list enters here as n: with one more entry in a list, the same raw number can
    // land on a different entry.
    int below(int n) { return int(next() % uint64_t(n)); }
    // True for the draws 0 to percent - 1 out of 100, so chance(30) holds for 0 to 29, chance(0)
    // never holds and chance(100) always does. One number is used up whatever the answer is.
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the list, so the list has to outlive the use of the result. The
    // list must not be empty, because its size goes to below() as the limit. A list with a single
    // entry still uses up a number, which keeps the sequence independent of what the entry says.
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[size_t(below(int(items.size())))];
    }

private:
    // The only state of the generator. Copying a Draw would copy this value, and both copies would
    // then repeat the same numbers, so a Writer keeps one and draws from it in place.
    uint64_t m_state;
};

using Phrases = std::vector<const char*>;

// What a language's documents are made of. Placeholders: %G a person's given name, %F the full
// name, %P the given name as an owner ("Anna's"), %D a date, %C a town, %X a name in code
// ("os.open"), %Y a file's name ("spam.py"), %B a branch's name; {a|b} the word for a man or a
// woman.
struct Kit {
    // A short ASCII code such as "de". It is compared with literal codes in capitals() and
    // possessive(), and it is the first part of each document's id, so changing it renames the
    // documents and can also switch the spelling rules that apply to them.
    const char* language;
    // A woman's or a man's given name is picked by the flag that also selects the gendered
    // wording, so a name has to stand in the list that fits the forms of its language. Surnames
    // carry their particles in the spelling used after a given name ("van den Berg"); capitals()
    // changes them where a list or a signature needs it. None of the three lists may be empty.
    Phrases women, men, surnames;
    // Some entries end in a comma and some do not, so that a greeting also occurs as a bare line.
    // Where the wording depends on the reader, an entry holds both forms, either as two whole
    // phrases around a bar or with braces inside one phrase.
    Phrases greetings;      // the name is the reader's
    // Used for the last line of a mail and, for about half of the letters, in place of a closing
    // block. An entry must not hold a line break if the closing is to stay on one line.
    Phrases signOffs;       // on one line, the writer's name
    // Only letters use these. The line break is part of the phrase, so the name's mark begins
    // directly after it, and %F or %G decides whether the writer signs in full or by the given
    // name.
    Phrases signOffBlocks;  // the closing, then the name on the next line
    // These are filled with an empty person, so %G, %F and %P have no place here: the first two
    // would give a mark around nothing, and %P would ask for the last letter of an empty name.
    Phrases body;           // sentences that name no one
    // Each entry holds %F. In letters and notes it comes before an entry of the next list for the
    // same person, which gives the later given name something to refer back to.
    Phrases full;           // a third person named in full
    // Needs at least two different entries, because note() draws again until its second sentence
    // differs from the first. Entries hold %G and no placeholder that draws, which lets note()
    // fill one only to compare it without moving the sequence on.
    Phrases later;          // that person met again by the given name
    // Whether this list is empty is also a switch: an empty one leaves out the owner sentence in
    // letters and the separate possessive documents, and raises the number of letters from 50 to
    // 65. A language that fills it needs its own rule in possessive().
    Phrases possessive;     // someone's thing, where the language marks the owner on the name
    Phrases listHeadings;
    // The columns are parted by semicolons, which the rows in table() repeat. That leaves the
    // comma free for amounts, so "418,07" stays inside one column in the languages that write a
    // decimal comma.
    const char* csvFull;   // a header over full names, towns and amounts
    // The order surname, given name, town is built into the rows of table(), so a header with its
    // columns in another order would no longer match what stands beneath it.
    const char* csvParts;  // a header over surnames, given names and towns
    // Has exactly two columns, since table() writes a fixed two-column rule under it and two cells
    // in each row. It is copied without going through fill(), which would take the bars for a
    // choice between two wordings.
    const char* tableHeader;
    // Short codes for the second column of the bar table. They are set in without a mark, so the
    // documents treat them as ordinary text next to a marked name.
    Phrases rooms;
    // name, date, department, signed, approved by
    Phrases formLabels;
    // Both lists stand in forms as unmarked text: a department after its label, a role on the line
    // under a signature. A role is picked without regard to the signer, so its gender need not fit
    // the given name above it.
    Phrases departments, roles;
    // May hold %X, %Y and %B, which are replaced by unmarked text. documentation() asks for up to
    // seven different entries; with a shorter list sentenceList() returns what there is, and the
    // second paragraph shrinks or falls away.
    Phrases docs;       // technical documentation, naming no one
    // Sentences for whole documents in which nothing is marked. With no placeholder in them, the
    // only draws they cost are those that choose the sentences.
    Phrases prose;      // notices and instructions, naming no one
    // Copied straight into the text without fill(), so its mark is written out by hand and a
    // placeholder in it would stay as it is.
    const char* named;  // a sentence that names the language's name after a comedy group
    // Reached only through %C and %D, which wrap the picked entry in a place or a date mark. An
    // entry is therefore written plain, and different spellings of a date in one list ("3. Juni
    // 2025", "12.05.2024") are what varies the form of the dates.
    Phrases towns, dates;
    // Read by the passages of other languages, not by this language's own documents. It should
    // hold one %D and no name, because it is filled with an empty person and only its date mark is
    // renamed afterwards.
    const char* dated;  // a sentence with a date, which may follow a line in another language
    // Chooses the sign between whole and fraction in amount() and nothing else. True gives
    // "418,07", false "418.07".
    bool decimalComma;
    // Copied letter by letter, with no placeholder replaced and no number drawn. Adding one
    // therefore leaves the other documents as they were, and its marks have to be complete as
    // written. The position in the list becomes the number in the id, so an entry put in the
    // middle renames those behind it.
    Phrases fixed;  // documents written out whole, marked
};

// The values for %X, the same for all languages. They go into the text without a mark although
// many have a dot between two words, so a document that uses them says that such a name in code is
// not to be hidden.
const Phrases kCode{"os.open",        "f.read()",     "self.data",    "collections.abc", "sys.path",
                    "json.dumps",     "str.format()", "math.pi",      "os.path.join()",  "random.choice",
                    "items.append()", "list.sort()",  "re.compile()", "datetime.date",   "string.Template",
                    "f.write()",      "self.items",   "dict.keys()",  "os.environ",      "sys.argv"};
// The values for %Y. Like the names in code they stay unmarked, and one sentence can bring in a
// name with a dot in it right before the full stop, as in "for example in spam.py.".
const Phrases kFiles{"spam.py",    "fibo.py",   "setup.cfg", "main.c",   "index.html",   "README.md",
                     "config.ini", "notes.txt", "data.csv",  "Makefile", "test_spam.py", "report.pdf"};
// Drawn once for each documentation text and then held in the writer, so that several %B in one
// text agree. The entries are plain words too ("master", "feature"), which makes them look like
// ordinary text in a sentence.
const Phrases kBranches{"iss53", "master", "serverfix", "testing", "hotfix", "feature", "develop", "topic"};

// Builds all kits afresh on each call and returns them by value. The entries are filled by
// position, and many neighbouring fields have the same type, so two lists in the wrong order would
// still compile and only show in the documents. The order of the kits matters as well: a kit's
// place gives its seed and the partners of its passages, so a new kit at the front or in the
// middle changes the documents of those after it.
std::vector<Kit> kits() {
    return {
        Kit{
            "en",
            {"Anna", "Jane", "Grace", "Emily", "Sarah", "Olivia", "Rose", "Claire", "Megan", "Laura", "Holly",
             "Ruby", "Amber", "Ivy", "Hope", "Lucy"},
            {"Tom", "Jack", "Will", "Mark", "Cormac", "Oliver", "Harry", "Daniel", "Owen", "Ryan", "Frank",
             "Bill", "Rob", "Peter", "Ben", "Patrick"},
            {"Smith",  "Doe",  "Baker", "Carter", "Fisher", "Turner", "Walker", "Hughes",
             "Price",  "Wood", "Bell",  "Moss",   "Hill",   "Stone",  "Murphy", "O'Brien",
             "Clarke", "Hall", "Young", "King",   "Wright", "Green",  "Brown",  "Cook"},
            {"Hi %G,", "Hello %G,", "Dear %G,", "Hi %G", "Hello %G", "Dear %F,", "Hey %G,",
             "Good morning %G,"},
            {"Regards, %G", "Best, %G", "Thanks, %G", "Cheers, %G", "Kind regards, %G", "Best wishes, %G"},
            {"Best regards,\n%G", "Kind regards,\n%F", "Thanks,\n%G", "Best,\n%G", "Regards,\n%G",
             "Yours sincerely,\n%F"},
            {"Thank you for sending the documents so quickly.",
             "The meeting has been moved to the small room on the second floor.",
             "Please find the signed contract attached.",
             "Could you check the figures in the last column before Friday?",
             "The delivery should arrive early next week.",
             "We still need the invoice for the repairs in the kitchen.",
             "I have added the new prices to the shared sheet.", "Let me know if anything is missing.",
             "The printer on the third floor is working again.",
             "Our office will be closed on the public holiday."},
            {"%F will call you about the parcel.", "%F has agreed to join the project.",
             "I spoke to %F yesterday about the budget.", "The keys are with %F at the front desk.",
             "%F signed the lease this morning.", "Yesterday %F sent us the new floor plan."},
            {"%G said the parcel is late.", "%G will bring the forms on Monday.",
             "If %G agrees, we can start next week.", "Ask %G for the password of the guest network.",
             "%G has the spare keys."},
            {"%P laptop is broken again.", "The printer is on %P desk.",
             "%P keys were found in the meeting room.", "We moved %P appointment to Thursday."},
            {"Participants", "Attendees", "List of participants", "Present"},
            "Name;City;Amount",
            "Surname,Given name,City",
            "| Participant | Room |",
            {"A1", "B2", "C3", "D4"},
            {"Name", "Date", "Department", "Signed", "Approved by"},
            {"Sales", "Purchasing", "Accounts", "Human Resources"},
            {"Head of Purchasing", "Sales Manager", "Project Lead", "Office Manager"},
            {"Call %X to open the file and %X to read its contents.",
             "The module %Y defines the functions used in this section.",
             "If you quit the interpreter, everything you defined is lost; save it in %Y instead.",
             "The method %X returns a new list and leaves the original unchanged.",
             "Python looks for modules in the folders listed in %X.",
             "Your %B branch now tracks the branch origin/%B on the server.",
             "Git stores every commit as a snapshot of the whole project.",
             "Run the tests again after the merge and push the result.",
             "The Branch menu lists every local branch with its last commit.",
             "Use %X when the data must be written as text.",
             "Errors are reported with the name of the file and the line, for example in %Y.",
             "The class keeps its items in %X, which callers should not change.",
             "Python counts from zero, so the first item has the index 0.",
             "Merge the %B branch into master once its tests pass."},
            {"The library will be closed for inventory during the first week of the month.",
             "Please leave your umbrella at the entrance and take a number at the counter.",
             "Tickets bought online can be changed until the day before the trip.",
             "Visitors park behind the main building and sign in at reception.",
             "The lift is out of order; use the stairs next to the café.",
             "Orders placed before noon leave the warehouse on the same day.",
             "Bring your own cup if you want coffee during the break.",
             "The new timetable starts with the summer holidays."},
            "The language is named after [[org:Monty Python]], not after the snake.",
            {"London", "Leeds", "Bristol", "York", "Manchester", "Cardiff"},
            {"3 June 2025", "14 March 2025", "1 October 2024", "June 12, 2024"},
            "The meeting on %D has been cancelled.",
            false,
            {"Hi [[name/greeting:Anna]],\n\nThe parcel left the warehouse this morning.\n\nRegards, "
             "[[name/sign-off:Jane]]\n",
             "Dear [[name/greeting:Barış Demir]],\n\nthank you for your letter of last week.\n",
             "[[name/full:Jane Doe]] will call you.\n",
             "[[name/possessive:Cormac]]'s keys are at the front desk.\n",
             "By the way, the language is named after [[org:Monty Python]], and has nothing to do with "
             "reptiles.\nPython is easy to learn. Python reads its modules from the path, and the Python "
             "interpreter prints the result.\n",
             "Use os.open to open a file and f.read to read it; the data is kept in self.data.\nThe example "
             "is in spam.py, and the abstract base classes are in collections.abc.\n",
             "The committee reviewed the budget and approved the plan for next year.\nDie Sitzung am "
             "[[date:20. März 2025]] fällt leider aus.\n"},
        },
        Kit{
            "de",
            {"Anna", "Lena", "Marie", "Sophie", "Julia", "Laura", "Katrin", "Sabine", "Ulrike", "Petra",
             "Heike", "Monika", "Birgit", "Jana", "Hannah", "Frieda"},
            {"Jonas", "Lukas", "Peter", "Thomas", "Michael", "Stefan", "Jürgen", "Uwe", "Klaus", "Wolfgang",
             "Tobias", "Felix", "Matthias", "Ernst", "Karl", "Moritz"},
            {"Vogel",   "Schmidt", "Müller", "Weber",     "Wagner",  "Becker",     "Hoffmann", "Koch",
             "Richter", "Klein",   "Wolf",   "Neumann",   "Schwarz", "Zimmermann", "Krüger",   "Hartmann",
             "Lange",   "Fuchs",   "Brandt", "von Arnim", "Keller",  "Frank",      "Berger",   "Winter"},
            {"Hallo %G,", "Liebe{r|} %G,", "Hi %G,", "Hallo %G", "Guten Morgen %G,", "Liebe{r|} %F,",
             "Moin %G,"},
            {"Viele Grüße, %G", "Gruß, %G", "Danke, %G", "LG, %G", "Beste Grüße, %G", "Schöne Grüße, %G"},
            {"Viele Grüße\n%G", "Mit freundlichen Grüßen\n%F", "Beste Grüße,\n%G", "Liebe Grüße\n%G",
             "Herzliche Grüße,\n%G"},
            {"Vielen Dank für die schnelle Zusendung der Unterlagen.",
             "Die Besprechung findet jetzt im kleinen Raum im zweiten Stock statt.",
             "Im Anhang finden Sie den unterschriebenen Vertrag.",
             "Kannst du die Zahlen in der letzten Spalte bis Freitag prüfen?",
             "Die Lieferung sollte Anfang nächster Woche ankommen.",
             "Wir brauchen noch die Rechnung für die Reparatur in der Küche.",
             "Ich habe die neuen Preise in die gemeinsame Tabelle eingetragen.",
             "Sag Bescheid, wenn etwas fehlt.", "Der Drucker im dritten Stock funktioniert wieder.",
             "Unser Büro bleibt am Feiertag geschlossen."},
            {"%F ruft dich wegen des Pakets an.", "%F hat zugesagt, beim Projekt mitzumachen.",
             "Ich habe gestern mit %F über das Budget gesprochen.", "Die Schlüssel liegen bei %F am Empfang.",
             "%F hat heute Morgen den Mietvertrag unterschrieben."},
            {"%G sagt, das Paket kommt später.", "%G bringt die Formulare am Montag mit.",
             "Wenn %G zustimmt, fangen wir nächste Woche an.", "Frag %G nach dem Passwort für das Gästenetz.",
             "%G hat die Ersatzschlüssel."},
            {"%P Laptop ist schon wieder kaputt.", "Der Drucker steht auf %P Schreibtisch.",
             "%P Schlüssel lagen im Besprechungsraum.", "Wir haben %P Termin auf Donnerstag verschoben."},
            {"Teilnehmer", "Teilnehmerliste", "Anwesend", "Teilnehmende"},
            "Name;Stadt;Betrag",
            "Nachname,Vorname,Ort",
            "| Teilnehmer | Raum |",
            {"A1", "B2", "C3", "D4"},
            {"Name", "Datum", "Abteilung", "Unterschrift", "Genehmigt von"},
            {"Vertrieb", "Einkauf", "Buchhaltung", "Personal"},
            {"Leiterin Einkauf", "Vertriebsleiter", "Projektleitung", "Büroleitung"},
            {"Rufe %X auf, um die Datei zu öffnen, und %X, um ihren Inhalt zu lesen.",
             "Das Modul %Y definiert die Funktionen dieses Abschnitts.",
             // After Pro Git's German translation (Scott Chacon, Ben Straub and its translators,
             // CC BY-NC-SA 3.0), as the fixed row below quotes it.
             "Hier können wir also sehen, dass unser %B Branch den Branch origin/%B folgt.",
             "Der Branch auf dem Server wird vom Remote-Tracking-Branch origin/%B dargestellt.",
             "Die Methode %X gibt eine neue Liste zurück und lässt die alte unverändert.",
             "Python sucht Module in den Verzeichnissen, die in %X stehen.",
             "Git speichert jeden Commit als Schnappschuss des ganzen Projekts.",
             "Führe die Tests nach dem Merge noch einmal aus und pushe das Ergebnis.",
             "Der Branch %B zeigt auf den letzten Commit.",
             "Verwende %X, wenn die Daten als Text geschrieben werden sollen.",
             "Fehler werden mit dem Namen der Datei und der Zeile gemeldet, zum Beispiel in %Y.",
             "Die Klasse hält ihre Einträge in %X, das Aufrufer nicht ändern sollten.",
             "Wechsle mit git checkout auf den Branch %B und committe deine Änderungen."},
            {"Die Bibliothek ist in der ersten Woche des Monats wegen Inventur geschlossen.",
             "Bitte lassen Sie Ihren Schirm am Eingang und ziehen Sie eine Nummer am Schalter.",
             "Online gekaufte Fahrkarten können bis zum Vortag der Reise umgebucht werden.",
             "Besucher parken hinter dem Hauptgebäude und melden sich am Empfang an.",
             "Der Aufzug ist außer Betrieb; bitte nutzen Sie die Treppe neben dem Café.",
             "Bestellungen bis zwölf Uhr verlassen das Lager am selben Tag.",
             "Bringen Sie Ihre eigene Tasse mit, wenn Sie in der Pause Kaffee möchten.",
             "Der neue Fahrplan gilt ab den Sommerferien."},
            "Die Sprache ist nach [[org:Monty Python]] benannt, nicht nach der Schlange.",
            {"Berlin", "Köln", "Hamburg", "München", "Leipzig", "Bonn"},
            {"3. Juni 2025", "12.05.2024", "20. März 2025", "1. Oktober 2024"},
            "Die Sitzung am %D fällt leider aus.",
            true,
            // Quoted, shortened, from Pro Git's German translation (Scott Chacon, Ben Straub and
            // its translators, https://git-scm.com/book/de, CC BY-NC-SA 3.0): the line whose
            // "Branch den Branch" was read as a name with a particle.
            {"Hier können wir also sehen, dass unser iss53 Branch den Branch origin/iss53 folgt und die "
             "Information „ahead 2“ bedeutet, dass wir zwei lokale Commits haben. Unser master Branch folgt "
             "origin/master. Der Branch testing folgt keinem Remote-Branch.\n"},
        },
        Kit{
            "fr",
            {"Claire", "Camille", "Julie", "Marie", "Sophie", "Léa", "Chloé", "Manon", "Élodie", "Margaux",
             "Rose", "Aurore", "Céline", "Inès", "Louise", "Agathe"},
            {"Luc", "Pierre", "Julien", "Nicolas", "Thomas", "Antoine", "Mathieu", "Olivier", "François",
             "Hugo", "Baptiste", "Rémi", "Clément", "Victor", "Louis", "Gaspard"},
            {"Martin",   "Bernard",  "Dubois", "Durand",    "Lefèvre",    "Moreau",  "Laurent",   "Simon",
             "Michel",   "Garcia",   "Roux",   "Fournier",  "Girard",     "Bonnet",  "Dupont",    "Lambert",
             "Fontaine", "Rousseau", "Blanc",  "Chevalier", "de la Tour", "Meunier", "Boulanger", "Marchand"},
            {"Bonjour %G,", "Salut %G,", "Cher %G,|Chère %G,", "Bonjour %G", "Bonsoir %G,", "Coucou %G,",
             "Cher %F,|Chère %F,"},
            {"Cordialement, %G", "Bien à toi, %G", "Merci, %G", "Amitiés, %G", "Bises, %G", "À bientôt, %G"},
            {"Cordialement,\n%F", "Bien à vous,\n%G", "Merci,\n%G", "Bonne journée,\n%G", "Amicalement,\n%G"},
            {"Merci de m'avoir envoyé les documents si rapidement.",
             "La réunion a lieu maintenant dans la petite salle du deuxième étage.",
             "Vous trouverez ci-joint le contrat signé.",
             "Peux-tu vérifier les chiffres de la dernière colonne avant vendredi ?",
             "La livraison devrait arriver au début de la semaine prochaine.",
             "Il nous manque encore la facture des réparations de la cuisine.",
             "J'ai ajouté les nouveaux prix dans le tableau partagé.", "Dis-moi s'il manque quelque chose.",
             "L'imprimante du troisième étage fonctionne de nouveau.",
             "Notre bureau sera fermé le jour férié."},
            {"%F t'appellera au sujet du colis.", "%F a accepté de rejoindre le projet.",
             "J'ai parlé hier du budget avec %F.", "Les clés sont chez %F à l'accueil.",
             "%F a signé le bail ce matin."},
            {"%G dit que le colis aura du retard.", "%G apportera les formulaires lundi.",
             "Si %G est d'accord, nous commencerons la semaine prochaine.",
             "Demande à %G le mot de passe du réseau invité.", "%G a les clés de rechange."},
            {},
            {"Participants", "Liste des participants", "Présents", "Liste de présence"},
            "Nom;Ville;Montant",
            "nom,prénom,ville",
            "| Participant | Salle |",
            {"A1", "B2", "C3", "D4"},
            {"Nom", "Date", "Service", "Signature", "Approuvé par"},
            {"Ventes", "Achats", "Comptabilité", "Ressources humaines"},
            {"Responsable des achats", "Directeur commercial", "Chef de projet", "Responsable du bureau"},
            {"Appelez %X pour ouvrir le fichier et %X pour lire son contenu.",
             "Le module %Y définit les fonctions de cette section.",
             "Si vous quittez l'interpréteur, tout ce que vous avez défini est perdu ; enregistrez-le dans "
             "%Y.",
             "La méthode %X renvoie une nouvelle liste et laisse l'originale intacte.",
             "Python cherche les modules dans les dossiers listés dans %X.",
             "Votre branche %B suit maintenant la branche origin/%B du serveur.",
             "Git enregistre chaque commit comme un instantané du projet entier.",
             "Relancez les tests après la fusion et poussez le résultat.",
             "Utilisez %X lorsque les données doivent être écrites sous forme de texte.",
             "Les erreurs indiquent le nom du fichier et la ligne, par exemple dans %Y.",
             "La classe garde ses éléments dans %X, que les appelants ne doivent pas modifier.",
             "Python compte à partir de zéro : le premier élément a l'indice 0."},
            {"La bibliothèque sera fermée pour inventaire la première semaine du mois.",
             "Merci de laisser votre parapluie à l'entrée et de prendre un numéro au guichet.",
             "Les billets achetés en ligne peuvent être échangés jusqu'à la veille du départ.",
             "Les visiteurs se garent derrière le bâtiment principal et s'inscrivent à l'accueil.",
             "L'ascenseur est en panne ; prenez l'escalier à côté du café.",
             "Les commandes passées avant midi quittent l'entrepôt le jour même.",
             "Apportez votre tasse si vous voulez du café pendant la pause.",
             "Les nouveaux horaires entrent en vigueur avec les vacances d'été."},
            "Le nom du langage vient des [[org:Monty Python]], pas du serpent.",
            {"Lyon", "Nantes", "Lille", "Bordeaux", "Toulouse", "Rennes"},
            {"3 juin 2025", "12/05/2024", "20 mars 2025", "1er octobre 2024"},
            "La réunion du %D est malheureusement annulée.",
            true,
            {},
        },
        Kit{
            "es",
            {"Lucía", "María", "Carmen", "Laura", "Marta", "Elena", "Paula", "Sara", "Rosa", "Dolores",
             "Pilar", "Alba", "Nieves", "Inés", "Sofía", "Consuelo"},
            {"Javier", "Carlos", "Pablo", "Miguel", "Jorge", "Sergio", "Álvaro", "Diego", "Andrés", "Rubén",
             "Santiago", "Tomás", "Íñigo", "Jesús", "Ángel", "Salvador"},
            {"García", "Fernández", "López",   "Martínez", "Sánchez",      "Pérez",    "Gómez",     "Ruiz",
             "Díaz",   "Moreno",    "Muñoz",   "Romero",   "Navarro",      "Torres",   "Domínguez", "Vázquez",
             "Ramos",  "Gil",       "Serrano", "Molina",   "de la Fuente", "Castillo", "Herrero",   "Pastor"},
            {"Hola %G,", "Querido %G,|Querida %G,", "Estimado %G,|Estimada %G,", "Hola %G", "Buenos días %G,",
             "Estimado %F,|Estimada %F,"},
            {"Saludos, %G", "Un abrazo, %G", "Gracias, %G", "Besos, %G", "Un saludo, %G", "Hasta pronto, %G"},
            {"Saludos,\n%G", "Atentamente,\n%F", "Un abrazo,\n%G", "Un cordial saludo,\n%F", "Gracias,\n%G"},
            {"Gracias por enviarme los documentos tan rápido.",
             "La reunión se ha trasladado a la sala pequeña de la segunda planta.",
             "Adjunto te envío el contrato firmado.",
             "¿Puedes revisar las cifras de la última columna antes del viernes?",
             "El envío debería llegar a principios de la semana que viene.",
             "Todavía necesitamos la factura de las reparaciones de la cocina.",
             "He añadido los precios nuevos a la hoja compartida.", "Avísame si falta algo.",
             "La impresora de la tercera planta vuelve a funcionar.",
             "Nuestra oficina estará cerrada el día festivo."},
            {"%F te llamará por lo del paquete.", "%F ha aceptado unirse al proyecto.",
             "Ayer hablé del presupuesto con %F.", "Las llaves las tiene %F en recepción.",
             "%F firmó el contrato de alquiler esta mañana."},
            {"%G dice que el paquete llegará tarde.", "%G traerá los formularios el lunes.",
             "Si %G está de acuerdo, empezamos la semana que viene.",
             "Pídele a %G la contraseña de la red de invitados.", "%G tiene las llaves de repuesto."},
            {},
            {"Participantes", "Lista de participantes", "Asistentes", "Presentes"},
            "Nombre;Ciudad;Importe",
            "Apellido,Nombre,Ciudad",
            "| Participante | Sala |",
            {"A1", "B2", "C3", "D4"},
            {"Nombre", "Fecha", "Departamento", "Firma", "Aprobado por"},
            {"Ventas", "Compras", "Contabilidad", "Recursos humanos"},
            {"Jefa de compras", "Director comercial", "Jefe de proyecto", "Responsable de oficina"},
            {"Llama a %X para abrir el archivo y a %X para leer su contenido.",
             "El módulo %Y define las funciones de esta sección.",
             "Si sales del intérprete, todo lo que definiste se pierde; guárdalo en %Y.",
             "El método %X devuelve una lista nueva y deja la original sin cambios.",
             "Python busca los módulos en las carpetas que lista %X.",
             "Tu rama %B sigue ahora a la rama origin/%B del servidor.",
             "Git guarda cada commit como una instantánea del proyecto entero.",
             "Vuelve a ejecutar las pruebas después de la fusión y sube el resultado.",
             "Usa %X cuando los datos deban escribirse como texto.",
             "Los errores indican el nombre del archivo y la línea, por ejemplo en %Y.",
             "La clase guarda sus elementos en %X, que quien la llama no debe cambiar.",
             "Python cuenta desde cero, así que el primer elemento tiene el índice 0."},
            {"La biblioteca cerrará por inventario la primera semana del mes.",
             "Deje el paraguas en la entrada y coja un número en el mostrador.",
             "Los billetes comprados en línea pueden cambiarse hasta el día antes del viaje.",
             "Los visitantes aparcan detrás del edificio principal y se registran en recepción.",
             "El ascensor no funciona; use la escalera junto a la cafetería.",
             "Los pedidos hechos antes del mediodía salen del almacén el mismo día.",
             "Traiga su propia taza si quiere café durante el descanso.",
             "El nuevo horario empieza con las vacaciones de verano."},
            "El lenguaje debe su nombre a [[org:Monty Python]], no a la serpiente.",
            {"Madrid", "Sevilla", "Valencia", "Bilbao", "Zaragoza", "Málaga"},
            {"3 de junio de 2025", "12/05/2024", "20 de marzo de 2025", "1 de octubre de 2024"},
            "La reunión del %D queda cancelada.",
            true,
            {},
        },
        Kit{
            "it",
            {"Chiara", "Giulia", "Francesca", "Sara", "Elena", "Valentina", "Martina", "Alessia", "Serena",
             "Speranza", "Rosa", "Gioia", "Federica", "Silvia", "Beatrice", "Viola"},
            {"Marco", "Luca", "Giuseppe", "Andrea", "Matteo", "Lorenzo", "Davide", "Stefano", "Paolo",
             "Simone", "Fabio", "Giovanni", "Salvatore", "Riccardo", "Fortunato", "Massimo"},
            {"Rossi",   "Russo", "Ferrari",  "Esposito", "Bianchi", "Romano",     "Colombo",  "Ricci",
             "Marino",  "Greco", "Bruno",    "Gallo",    "Conti",   "De Luca",    "Costa",    "Giordano",
             "Mancini", "Rizzo", "Lombardi", "Moretti",  "Fontana", "di Stefano", "Barbieri", "Santoro"},
            {"Ciao %G,", "Caro %G,|Cara %G,", "Gentile %G,", "Ciao %G", "Buongiorno %G,", "Gentile %F,"},
            {"Saluti, %G", "Un abbraccio, %G", "Grazie, %G", "Un saluto, %G", "A presto, %G", "Baci, %G"},
            {"Saluti,\n%G", "Cordiali saluti,\n%F", "Un abbraccio,\n%G", "Distinti saluti,\n%F",
             "Grazie,\n%G"},
            {"Grazie per avermi mandato i documenti così in fretta.",
             "La riunione si tiene ora nella saletta al secondo piano.",
             "In allegato trovi il contratto firmato.",
             "Puoi controllare le cifre dell'ultima colonna entro venerdì?",
             "La consegna dovrebbe arrivare all'inizio della settimana prossima.",
             "Ci serve ancora la fattura delle riparazioni in cucina.",
             "Ho aggiunto i nuovi prezzi al foglio condiviso.", "Fammi sapere se manca qualcosa.",
             "La stampante del terzo piano funziona di nuovo.",
             "Il nostro ufficio resterà chiuso nel giorno festivo."},
            {"%F ti chiamerà per il pacco.", "%F ha accettato di entrare nel progetto.",
             "Ieri ho parlato del bilancio con %F.", "Le chiavi sono da %F alla reception.",
             "%F ha firmato il contratto d'affitto stamattina."},
            {"%G dice che il pacco è in ritardo.", "%G porterà i moduli lunedì.",
             "Se %G è d'accordo, cominciamo la settimana prossima.",
             "Chiedi a %G la password della rete ospiti.", "%G ha richiamato nel pomeriggio."},
            {},
            {"Partecipanti", "Elenco dei partecipanti", "Presenti", "Elenco presenze"},
            "Nome;Città;Importo",
            "Cognome,Nome,Città",
            "| Partecipante | Sala |",
            {"A1", "B2", "C3", "D4"},
            {"Nome", "Data", "Reparto", "Firma", "Approvato da"},
            {"Vendite", "Acquisti", "Contabilità", "Risorse umane"},
            {"Responsabile acquisti", "Direttore commerciale", "Capo progetto", "Responsabile d'ufficio"},
            {"Chiama %X per aprire il file e %X per leggerne il contenuto.",
             "Il modulo %Y definisce le funzioni di questa sezione.",
             "Se esci dall'interprete, tutto ciò che hai definito va perso; salvalo in %Y.",
             "Il metodo %X restituisce una nuova lista e lascia intatta l'originale.",
             "Python cerca i moduli nelle cartelle elencate in %X.",
             "Il tuo ramo %B ora segue il ramo origin/%B del server.",
             "Git salva ogni commit come un'istantanea dell'intero progetto.",
             "Esegui di nuovo i test dopo il merge e invia il risultato.",
             "Usa %X quando i dati vanno scritti come testo.",
             "Gli errori riportano il nome del file e la riga, per esempio in %Y.",
             "La classe tiene i suoi elementi in %X, che chi la usa non deve cambiare.",
             "Nel Capitolo 2 vedremo come si configura Git per la prima volta."},
            {"La biblioteca resterà chiusa per inventario la prima settimana del mese.",
             "Lasciate l'ombrello all'ingresso e prendete un numero allo sportello.",
             "I biglietti comprati online si possono cambiare fino al giorno prima del viaggio.",
             "I visitatori parcheggiano dietro l'edificio principale e si registrano alla reception.",
             "L'ascensore è guasto; usate le scale accanto al bar.",
             "Gli ordini fatti prima di mezzogiorno partono dal magazzino in giornata.",
             "Portate la vostra tazza se volete il caffè durante la pausa.",
             "Il nuovo orario entra in vigore con le vacanze estive."},
            "Il linguaggio prende il nome dai [[org:Monty Python]], non dal serpente.",
            {"Milano", "Torino", "Bologna", "Firenze", "Napoli", "Verona"},
            {"3 giugno 2025", "12/05/2024", "20 marzo 2025", "1 ottobre 2024"},
            "La riunione del %D purtroppo è annullata.",
            true,
            {"[[name/full:Speranza Russo]] ha firmato il contratto ieri.\n\n[[mention/later:Speranza]] ha "
             "richiamato nel pomeriggio per le chiavi.\n",
             // After a line of Pro Git's Italian translation (Scott Chacon, Ben Straub and its
             // translators, https://git-scm.com/book/it, CC BY-NC-SA 3.0): a function word first.
             "Nel Capitolo 1 vedremo cosa sono i sistemi di controllo delle versioni e i principi "
             "fondamentali di Git.\n"},
        },
        Kit{
            "nl",
            {"Sanne", "Marieke", "Lotte", "Eva", "Anouk", "Femke", "Lisa", "Iris", "Roos", "Fleur", "Maaike",
             "Esther", "Ilse", "Mirjam", "Joke", "Tessa"},
            {"Bram", "Daan", "Thijs", "Pieter", "Jeroen", "Sander", "Ruud", "Joost", "Koen", "Niels",
             "Wouter", "Gert", "Maarten", "Hendrik", "Teun", "Stijn"},
            {"de Vries", "van den Berg", "Jansen",   "de Jong",  "Bakker",      "Visser",
             "Smit",     "Meijer",       "de Boer",  "Mulder",   "de Groot",    "Bos",
             "Vos",      "Peters",       "Hendriks", "van Dijk", "van Leeuwen", "Dekker",
             "Brouwer",  "de Wit",       "Dijkstra", "Smits",    "de Graaf",    "van der Meer"},
            {"Hoi %G,", "Hallo %G,", "Beste %G,", "Hoi %G", "Goedemorgen %G,", "Beste %F,", "Lieve %G,"},
            {"Groeten, %G", "Groetjes, %G", "Bedankt, %G", "Hartelijke groet, %G", "Tot snel, %G"},
            {"Met vriendelijke groet,\n%F", "Groeten,\n%G", "Hartelijke groet,\n%G", "Groetjes\n%G",
             "Vriendelijke groeten,\n%F"},
            {"Bedankt dat je de documenten zo snel hebt gestuurd.",
             "De vergadering is verplaatst naar de kleine zaal op de tweede verdieping.",
             "In de bijlage vind je het getekende contract.",
             "Kun je de cijfers in de laatste kolom voor vrijdag nakijken?",
             "De levering komt naar verwachting begin volgende week aan.",
             "We hebben de factuur voor de reparatie in de keuken nog nodig.",
             "Ik heb de nieuwe prijzen in het gedeelde overzicht gezet.",
             "Laat het weten als er iets ontbreekt.", "De printer op de derde verdieping doet het weer.",
             "Ons kantoor is op de feestdag gesloten."},
            {"%F belt je over het pakket.", "%F doet mee aan het project.",
             "Gisteren heb ik met %F over het budget gesproken.", "De sleutels liggen bij %F aan de balie.",
             "%F heeft vanochtend het huurcontract getekend.", "Neem voor vragen contact op met %F."},
            {"%G zegt dat het pakket later komt.", "%G neemt maandag de formulieren mee.",
             "Als %G akkoord gaat, beginnen we volgende week.",
             "Vraag %G naar het wachtwoord van het gastennetwerk.", "%G heeft de reservesleutels."},
            {"%P laptop is weer kapot.", "De printer staat op %P bureau.",
             "%P sleutels lagen in de vergaderzaal.", "We hebben %P afspraak naar donderdag verzet."},
            {"Deelnemers", "Deelnemerslijst", "Aanwezig", "Presentielijst"},
            "Naam;Plaats;Bedrag",
            "Achternaam,Voornaam,Plaats",
            "| Deelnemer | Zaal |",
            {"A1", "B2", "C3", "D4"},
            {"Naam", "Datum", "Afdeling", "Handtekening", "Goedgekeurd door"},
            {"Verkoop", "Inkoop", "Boekhouding", "Personeelszaken"},
            {"Hoofd inkoop", "Verkoopleider", "Projectleider", "Officemanager"},
            {"Roep %X aan om het bestand te openen en %X om de inhoud te lezen.",
             "De module %Y definieert de functies van deze paragraaf.",
             "Als je de interpreter afsluit, ben je alles kwijt wat je hebt gedefinieerd; bewaar het in %Y.",
             "De methode %X geeft een nieuwe lijst terug en laat de oude ongewijzigd.",
             "Python zoekt modules in de mappen die in %X staan.",
             "Je %B branch volgt nu de branch origin/%B op de server.",
             "Git slaat elke commit op als een momentopname van het hele project.",
             "Draai de tests opnieuw na de merge en push het resultaat.",
             "Gebruik %X als de gegevens als tekst moeten worden geschreven.",
             "Fouten vermelden de naam van het bestand en de regel, bijvoorbeeld in %Y.",
             "De klasse bewaart haar elementen in %X, dat aanroepers niet moeten wijzigen.",
             "Met git checkout %B wissel je naar de branch %B."},
            {"De bibliotheek is de eerste week van de maand gesloten wegens inventaris.",
             "Laat uw paraplu bij de ingang en neem een nummer bij de balie.",
             "Online gekochte kaartjes kunnen tot de dag voor de reis worden omgeruild.",
             "Bezoekers parkeren achter het hoofdgebouw en melden zich bij de receptie.",
             "De lift is buiten gebruik; neem de trap naast het café.",
             "Bestellingen van voor twaalf uur verlaten het magazijn dezelfde dag.",
             "Neem uw eigen beker mee als u in de pauze koffie wilt.",
             "De nieuwe dienstregeling gaat in met de zomervakantie."},
            "De taal is genoemd naar [[org:Monty Python]], niet naar de slang.",
            {"Utrecht", "Leiden", "Groningen", "Haarlem", "Delft", "Zwolle"},
            {"3 juni 2025", "12-05-2024", "20 maart 2025", "1 oktober 2024"},
            "De vergadering van %D gaat helaas niet door.",
            true,
            {"Neem voor vragen contact op met [[name/full:Bram de Vries]].\n",
             "[[name/full:Bram van den Berg]] komt morgen langs om de sleutels op te halen.\n",
             "[[name/possessive:Marieke]]'s laptop is weer kapot.\n",
             "Neem voor vragen contact op met [[name/full:Bram van den Berg]].\n"},
        },
        Kit{
            "pl",
            {"Anna", "Katarzyna", "Magdalena", "Agnieszka", "Joanna", "Ewa", "Małgorzata", "Zofia", "Alicja",
             "Barbara", "Róża", "Wiktoria", "Kinga", "Monika", "Jadwiga", "Grażyna"},
            {"Piotr", "Tomasz", "Paweł", "Michał", "Krzysztof", "Jakub", "Marek", "Łukasz", "Adam",
             "Wojciech", "Grzegorz", "Jan", "Bogdan", "Bronisław", "Zbigniew", "Szymon"},
            {"Nowak",  "Wójcik",    "Kowalczyk", "Woźniak",  "Mazur",  "Krawczyk", "Kaczmarek",  "Zając",
             "Król",   "Wieczorek", "Pawlak",    "Michalak", "Sikora", "Baran",    "Duda",       "Szewczyk",
             "Kubiak", "Wróbel",    "Lis",       "Kruk",     "Sowa",   "Kos",      "Nowakowska", "Kamińska"},
            {"Cześć %G,", "Witaj %G,", "Hej %G,", "Cześć %G", "Dzień dobry %G,"},
            {"Pozdrawiam, %G", "Pozdrawiam serdecznie, %G", "Dzięki, %G", "Pozdrowienia, %G",
             "Do zobaczenia, %G"},
            {"Pozdrawiam\n%G", "Z poważaniem\n%F", "Serdeczne pozdrowienia,\n%G",
             "Pozdrawiam serdecznie,\n%F", "Dziękuję,\n%G"},
            {"Dziękuję za szybkie przesłanie dokumentów.",
             "Spotkanie przeniesiono do małej sali na drugim piętrze.",
             "W załączniku przesyłam podpisaną umowę.",
             "Czy możesz sprawdzić liczby w ostatniej kolumnie przed piątkiem?",
             "Dostawa powinna dotrzeć na początku przyszłego tygodnia.",
             "Nadal potrzebujemy faktury za naprawę w kuchni.", "Dodałem nowe ceny do wspólnego arkusza.",
             "Daj znać, jeśli czegoś brakuje.", "Drukarka na trzecim piętrze znowu działa.",
             "Nasze biuro będzie zamknięte w dniu świątecznym."},
            {"%F zadzwoni do ciebie w sprawie paczki.", "%F {zgodził|zgodziła} się dołączyć do projektu.",
             "Wczoraj %F {przedstawił|przedstawiła} budżet.", "Klucze ma %F w recepcji.",
             "%F {podpisał|podpisała} dziś rano umowę najmu."},
            {"%G mówi, że paczka się spóźni.", "%G przyniesie formularze w poniedziałek.",
             "Jeśli %G się zgodzi, zaczniemy w przyszłym tygodniu.", "%G ma zapasowe klucze.",
             "%G zna hasło do sieci dla gości."},
            {},
            {"Uczestnicy", "Lista uczestników", "Lista obecności", "Obecni"},
            "Imię i nazwisko;Miasto;Kwota",
            "Nazwisko,Imię,Miasto",
            "| Uczestnik | Sala |",
            {"A1", "B2", "C3", "D4"},
            {"Imię i nazwisko", "Data", "Dział", "Podpis", "Zatwierdził"},
            {"Sprzedaż", "Zakupy", "Księgowość", "Kadry"},
            {"Kierownik zakupów", "Dyrektor sprzedaży", "Kierownik projektu", "Kierownik biura"},
            {"Wywołaj %X, aby otworzyć plik, a potem %X, aby odczytać jego zawartość.",
             "Moduł %Y definiuje funkcje z tego rozdziału.",
             "Po wyjściu z interpretera wszystko, co zdefiniowałeś, przepada; zapisz to w %Y.",
             "Metoda %X zwraca nową listę i nie zmienia oryginału.",
             "Python szuka modułów w katalogach wymienionych w %X.",
             "Twoja gałąź %B śledzi teraz gałąź origin/%B na serwerze.",
             "Git zapisuje każdy commit jako migawkę całego projektu.",
             "Po scaleniu uruchom ponownie testy i wypchnij wynik.",
             "Użyj %X, gdy dane trzeba zapisać jako tekst.",
             "Błędy podają nazwę pliku i wiersz, na przykład w %Y.",
             "Klasa przechowuje swoje elementy w %X, którego nie należy zmieniać.",
             "Python liczy od zera, więc pierwszy element ma indeks 0."},
            {"Biblioteka będzie zamknięta z powodu inwentaryzacji w pierwszym tygodniu miesiąca.",
             "Prosimy zostawić parasol przy wejściu i pobrać numerek przy okienku.",
             "Bilety kupione przez internet można wymienić do dnia przed podróżą.",
             "Goście parkują za głównym budynkiem i zgłaszają się w recepcji.",
             "Winda nie działa; prosimy korzystać ze schodów obok kawiarni.",
             "Zamówienia złożone przed południem opuszczają magazyn tego samego dnia.",
             "Przynieś własny kubek, jeśli chcesz kawy w czasie przerwy.",
             "Nowy rozkład jazdy obowiązuje od wakacji."},
            "Nazwa języka pochodzi od [[org:Monty Python]], a nie od węża.",
            {"Kraków", "Gdańsk", "Poznań", "Wrocław", "Łódź", "Lublin"},
            {"3 czerwca 2025", "12.05.2024", "20 marca 2025", "1 października 2024"},
            "Spotkanie w dniu %D zostało niestety odwołane.",
            true,
            {},
        },
        Kit{
            "pt",
            {"Ana", "Maria", "Beatriz", "Inês", "Mariana", "Joana", "Carolina", "Rita", "Sofia", "Graça",
             "Rosa", "Fernanda", "Luísa", "Catarina", "Leonor", "Glória"},
            {"João", "Pedro", "Tiago", "Miguel", "Rui", "Nuno", "Bruno", "André", "Paulo", "Ricardo", "Vasco",
             "Gonçalo", "Duarte", "Afonso", "Henrique", "Rodrigo"},
            {"Silva",     "Santos",     "Ferreira", "Pereira",   "Oliveira",  "Costa",
             "Rodrigues", "Martins",    "Sousa",    "Fernandes", "Gonçalves", "Gomes",
             "Lopes",     "Marques",    "Almeida",  "Ribeiro",   "Carvalho",  "Pinto",
             "da Silva",  "dos Santos", "Teixeira", "Moreira",   "Cardoso",   "Rocha"},
            {"Olá %G,", "Oi %G,", "Caro %G,|Cara %G,", "Olá %G", "Bom dia %G,", "Prezado %F,|Prezada %F,"},
            {"Abraços, %G", "Obrigado, %G|Obrigada, %G", "Beijos, %G", "Um abraço, %G", "Até breve, %G"},
            {"Atenciosamente,\n%F", "Abraços,\n%G", "Cumprimentos,\n%G", "Um abraço,\n%G",
             "Com os melhores cumprimentos,\n%F"},
            {"Obrigado por me enviar os documentos tão depressa.",
             "A reunião passou para a sala pequena do segundo andar.", "Segue em anexo o contrato assinado.",
             "Podes verificar os números da última coluna antes de sexta-feira?",
             "A entrega deve chegar no início da próxima semana.",
             "Ainda precisamos da fatura das reparações na cozinha.",
             "Acrescentei os preços novos à folha partilhada.", "Diz-me se faltar alguma coisa.",
             "A impressora do terceiro andar já funciona outra vez.",
             "O nosso escritório estará fechado no feriado."},
            {"%F vai ligar-te por causa da encomenda.", "%F aceitou entrar no projeto.",
             "Ontem falei do orçamento com %F.", "As chaves estão com %F na receção.",
             "%F assinou o contrato de arrendamento esta manhã."},
            {"%G diz que a encomenda vai chegar tarde.", "%G traz os formulários na segunda-feira.",
             "Se %G concordar, começamos na próxima semana.",
             "Pede a %G a palavra-passe da rede de convidados.", "%G tem as chaves suplentes."},
            {},
            {"Participantes", "Lista de participantes", "Presenças", "Presentes"},
            "Nome;Cidade;Valor",
            "Apelido,Nome,Cidade",
            "| Participante | Sala |",
            {"A1", "B2", "C3", "D4"},
            {"Nome", "Data", "Departamento", "Assinatura", "Aprovado por"},
            {"Vendas", "Compras", "Contabilidade", "Recursos humanos"},
            {"Chefe de compras", "Diretor comercial", "Gestor de projeto", "Responsável de escritório"},
            {"Chame %X para abrir o ficheiro e %X para ler o seu conteúdo.",
             "O módulo %Y define as funções desta secção.",
             "Se sair do interpretador, tudo o que definiu perde-se; guarde-o em %Y.",
             "O método %X devolve uma lista nova e deixa a original inalterada.",
             "O Python procura os módulos nas pastas listadas em %X.",
             "O seu ramo %B segue agora o ramo origin/%B do servidor.",
             "O Git guarda cada commit como um instantâneo do projeto inteiro.",
             "Volte a executar os testes depois da fusão e envie o resultado.",
             "Use %X quando os dados tiverem de ser escritos como texto.",
             "Os erros indicam o nome do ficheiro e a linha, por exemplo em %Y.",
             "A classe guarda os seus elementos em %X, que quem a chama não deve alterar.",
             "O Python conta a partir de zero, por isso o primeiro elemento tem o índice 0."},
            {"A biblioteca estará fechada para inventário na primeira semana do mês.",
             "Deixe o guarda-chuva à entrada e tire uma senha no balcão.",
             "Os bilhetes comprados online podem ser trocados até à véspera da viagem.",
             "Os visitantes estacionam atrás do edifício principal e registam-se na receção.",
             "O elevador está avariado; use as escadas ao lado do café.",
             "As encomendas feitas antes do meio-dia saem do armazém no mesmo dia.",
             "Traga a sua caneca se quiser café durante o intervalo.",
             "O novo horário começa com as férias de verão."},
            "O nome da linguagem vem dos [[org:Monty Python]], não da cobra.",
            {"Lisboa", "Porto", "Braga", "Coimbra", "Faro", "Aveiro"},
            {"3 de junho de 2025", "12/05/2024", "20 de março de 2025", "1 de outubro de 2024"},
            "A reunião de %D foi cancelada.",
            true,
            {},
        },
        Kit{
            "tr",
            {"Ayşe", "Fatma", "Zeynep", "Elif", "Gönül", "Derya", "Deniz", "Umut", "Sevgi", "Yasemin", "Nur",
             "Özlem", "Gül", "Ebru", "Selin", "İpek"},
            {"Mehmet", "Ahmet", "Mustafa", "Selim", "Hakan", "Barış", "Emre", "Murat", "Can", "Kemal", "Onur",
             "Cem", "Şükrü", "Oğuz", "İsmail", "Tolga"},
            {"Yılmaz", "Kaya",    "Demir",  "Şahin",  "Çelik", "Yıldız", "Yıldırım", "Öztürk",
             "Aydın",  "Özdemir", "Arslan", "Doğan",  "Kılıç", "Aslan",  "Çetin",    "Kara",
             "Koç",    "Kurt",    "Özkan",  "Şimşek", "Yavuz", "Oktay",  "Polat",    "Erdem"},
            {"Merhaba %G,", "Sevgili %G,", "Selam %G,", "Merhaba %G", "Günaydın %G,", "Sayın %F,"},
            {"Saygılarımla, %G", "Sevgiler, %G", "Teşekkürler, %G", "Görüşmek üzere, %G", "Selamlar, %G"},
            {"Saygılarımla,\n%F", "Sevgiler,\n%G", "İyi çalışmalar,\n%G", "Teşekkürler,\n%G", "Selamlar\n%G"},
            {"Belgeleri bu kadar çabuk gönderdiğin için teşekkürler.",
             "Toplantı ikinci kattaki küçük salona alındı.", "İmzalı sözleşmeyi ekte bulabilirsiniz.",
             "Son sütundaki rakamları cumaya kadar kontrol edebilir misin?",
             "Teslimatın gelecek haftanın başında gelmesi gerekiyor.",
             "Mutfaktaki onarımın faturasına hâlâ ihtiyacımız var.", "Yeni fiyatları ortak tabloya ekledim.",
             "Eksik bir şey olursa haber ver.", "Üçüncü kattaki yazıcı yeniden çalışıyor.",
             "Ofisimiz resmi tatilde kapalı olacak."},
            {"%F paket için seni arayacak.", "%F projeye katılmayı kabul etti.", "Sözleşmeyi %F imzaladı.",
             "Anahtarlar resepsiyonda %F tarafından tutuluyor.", "Dün %F bütçeyi sundu."},
            {"%G paketin geç geleceğini söyledi.", "%G formları pazartesi getirecek.",
             "%G kabul ederse gelecek hafta başlıyoruz.", "%G yedek anahtarları aldı.",
             "%G misafir ağının şifresini biliyor."},
            {"%P dizüstü bilgisayarı yine bozuldu.", "Yazıcı %P masasında duruyor.",
             "%P anahtarları toplantı odasında bulundu.", "%P randevusunu perşembeye aldık."},
            {"Katılımcılar", "Katılımcı listesi", "Hazır bulunanlar", "Yoklama listesi"},
            "Ad Soyad;Şehir;Tutar",
            "Soyadı,Adı,Şehir",
            "| Katılımcı | Salon |",
            {"A1", "B2", "C3", "D4"},
            {"Ad Soyad", "Tarih", "Birim", "İmza", "Onaylayan"},
            {"Satış", "Satın alma", "Muhasebe", "İnsan kaynakları"},
            {"Satın alma müdürü", "Satış müdürü", "Proje yöneticisi", "Ofis yöneticisi"},
            {"Dosyayı açmak için %X, içeriğini okumak için %X çağrılır.",
             "%Y modülü bu bölümdeki fonksiyonları tanımlar.",
             "Yorumlayıcıdan çıkarsanız tanımladığınız her şey kaybolur; bunu %Y dosyasına kaydedin.",
             "%X metodu yeni bir liste döndürür ve asıl listeyi değiştirmez.",
             "Python modülleri %X içinde listelenen klasörlerde arar.",
             "%B dalınız artık sunucudaki origin/%B dalını izliyor.",
             "Git her commit'i tüm projenin bir anlık görüntüsü olarak saklar.",
             "Birleştirmeden sonra testleri yeniden çalıştırın ve sonucu gönderin.",
             "Veriler metin olarak yazılacaksa %X kullanın.",
             "Hatalar dosyanın adını ve satırı bildirir, örneğin %Y içinde.",
             "Sınıf öğelerini %X içinde tutar; çağıranlar bunu değiştirmemelidir.",
             "Python sıfırdan saymaya başlar, bu yüzden ilk öğenin indeksi 0'dır."},
            {"Kütüphane ayın ilk haftası sayım nedeniyle kapalı olacak.",
             "Lütfen şemsiyenizi girişte bırakın ve gişeden numara alın.",
             "İnternetten alınan biletler yolculuktan bir gün öncesine kadar değiştirilebilir.",
             "Ziyaretçiler ana binanın arkasına park eder ve resepsiyona kayıt olur.",
             "Asansör çalışmıyor; lütfen kafenin yanındaki merdiveni kullanın.",
             "Öğleden önce verilen siparişler aynı gün depodan çıkar.",
             "Molada kahve isterseniz kendi bardağınızı getirin.",
             "Yeni sefer tarifesi yaz tatiliyle başlıyor."},
            "Dilin adı yılandan değil, [[org:Monty Python]] grubundan gelir.",
            {"Ankara", "İzmir", "Bursa", "Antalya", "Eskişehir", "Trabzon"},
            {"3 Haziran 2025", "12.05.2024", "20 Mart 2025", "1 Ekim 2024"},
            "%D tarihindeki toplantı iptal edildi.",
            true,
            {"Sözleşmeyi [[name/full:Barış Demir]] imzaladı.\n",
             "Katılımcılar\n\n[[name/list:YAVUZ, Selim]]\n[[name/list:OKTAY, Gönül]]\n[[name/list:ÇETİN, "
             "Hakan]]\n"},
        },
    };
}

// One drawn person, kept as plain parts so that each kind of document can write the name in its
// own way. An empty pair of braces gives empty names and a false flag, which is what callers pass
// for phrases that name no one.
struct Person {
    // The surname keeps its ordinary spelling, particles included. Capitals are made at the point
    // of use, since the same person could be written "Jan de Vries" in a letter and "DE VRIES,
    // Jan" in a list.
    QString given, surname;
    // Selects the wording in fill(), as in "Lieber" or "Liebe". For an empty person it is false,
    // so a phrase with two forms would then take the man's.
    bool woman;
    // Joins the parts with a single space, so a surname with particles follows naturally: "Bram"
    // and "van den Berg" give "Bram van den Berg".
    QString full() const { return given + u' ' + surname; }
};

// A surname written in capitals as lists write it: the particles too ("VAN DEN BERG").
QString capitals(const QString& text, const QString& language) {
    // Turkish has two letters i, and each keeps its dot or its lack of one in capitals: "Demir"
    // becomes "DEMİR" and "Yılmaz" becomes "YILMAZ". The general upper-case rule turns both into a
    // plain I, so "Demir" would come out as "DEMIR", which is not how a Turkish list writes it.
    if (language == u"tr") {
        // Built letter by letter because only the dotted i (to U+0130) and the dotless one
        // (U+0131, to I) need a rule of their own. Other letters, such as ş or ç, take the general
        // mapping, so "Şimşek" gives "ŞİMŞEK".
        QString out;
        for (const QChar c : text)
            out += c == u'i' ? QChar(0x130) : c == QChar(0x131) ? QChar(u'I') : c.toUpper();
        return out;
    }
    // This mapping does not depend on the locale of the machine, so the text is the same wherever
    // the documents are made. That also means it would not follow Turkish rules by itself on a
    // Turkish system, which is why the branch above goes by the kit's language.
    return text.toUpper();
}

// How a language marks the owner on a given name: English and Dutch "Anna's" ("Brams" in Dutch
// after a consonant), German "Annas" ("Hans'"), Turkish "Ayşe'nin", "Selim'in". The marked part is
// the name as it is hidden: the word it stands in where the ending joins it.
QString possessive(const QString& given, const QString& language) {
    // Puts only its argument inside the mark, so each branch decides by what it passes whether the
    // ending counts as part of the name. In "[[name/possessive:Anna]]'s" it stays outside; in
    // "[[name/possessive:Annas]]" it is inside.
    const auto mark = [](const QString& name) { return QStringLiteral("[[name/possessive:%1]]").arg(name); };
    // Needs a name with at least one letter. It is lowered so that the comparisons below work on
    // one form, whatever the case of the name's last letter.
    const QChar last = given.back().toLower();
    // Shared by two rules: whether a Dutch name takes 's, and both steps of the Turkish ending. It
    // holds the dotless ı as well as i, because Turkish tells them apart when the ending is
    // chosen.
    static const QString vowels = QStringLiteral("aeiouıöüâ");
    // English adds 's whatever the last letter is, so a name in s gets it too. The apostrophe
    // parts the ending from the name, which keeps it outside the mark.
    if (language == u"en") return mark(given) + QStringLiteral("'s");
    // Three cases by the last letter: "Marieke" gives Marieke's with the ending outside the mark,
    // "Niels" gives Niels' with a bare apostrophe outside it, and "Bram" gives Brams, where the s
    // has grown onto the word and so belongs inside.
    if (language == u"nl")
        return vowels.contains(last)                  ? mark(given) + QStringLiteral("'s")
               : QStringLiteral("sxz").contains(last) ? mark(given) + u'\''
                                                      : mark(given + u's');
    // A name that ends in an s sound takes an apostrophe alone, as in "Jonas'" or "Moritz'", and
    // others take an s joined to the word, as in "Lenas". From here on, each language not handled
    // so far gets the Turkish ending, so a new language with owner phrases needs its branch before
    // that point.
    if (language == u"de")
        return QStringLiteral("sßxz").contains(last) ? mark(given) + u'\'' : mark(given + u's');
    // Turkish: the genitive follows the last vowel; after a vowel an n comes first.
    QChar vowel = u'e';
    // Searches from the end, because the ending agrees with the last vowel and not the first:
    // "Selim" stops at i, "Kemal" at a. If a name has no vowel at all, the starting value e stands
    // and the ending becomes "in".
    for (qsizetype i = given.size() - 1; i >= 0; --i)
        if (vowels.contains(given[i].toLower())) {
            // Stored in lower case, since the comparisons below know only small letters; a short
            // name may have its one vowel as its capital first letter.
            vowel = given[i].toLower();
            // Without stopping here the loop would go on to earlier vowels and finish with the
            // first one. "Kemal" would then be judged by its e and get "in" where its a calls for
            // "ın".
            break;
        }
    // Vowel harmony in four groups: e and i give "in" (Selim'in), a and ı give "ın" (Barış'ın), o
    // and u give "un" (Onur'un), and names such as Gönül, whose last vowel is ü, get "ün".
    const QString ending = vowel == u'e' || vowel == u'i'           ? QStringLiteral("in")
                           : vowel == u'a' || vowel == QChar(0x131) ? QStringLiteral("ın")
                           : vowel == u'o' || vowel == u'u'         ? QStringLiteral("un")
                                                                    : QStringLiteral("ün");
    // The apostrophe and the whole ending stay outside the mark. Traced for "Ayşe": the last vowel
    // is e, so the ending is "in"; the name also ends in that vowel, so an n goes before it, and
    // the result is [[name/possessive:Ayşe]]'nin. "Barış" ends in a consonant and gets 'ın without
    // the n.
    return mark(given) + u'\'' + (vowels.contains(last) ? QStringLiteral("n") : QString()) + ending;
}

// Every draw stands in a statement of its own, or in one whose order the language fixes (a braced
// list, a condition before its branches, arguments before the call): the order the operands of
// "+" or a call's arguments are worked out in is the compiler's, and GCC and clang differ.
class Writer {
public:
    // Keeps a reference to the kit and not a copy, so the kit has to live as long as the writer.
    // The kit and the seed together fix the text, provided the methods are called in the same
    // order.
    Writer(const Kit& kit, uint64_t seed) : m_kit(kit), m_draw(seed) {}

    // Uses three numbers: the sex, the given name and the surname, in that order. The first has to
    // be drawn before the list of given names can be chosen.
    Person person() {
        const bool woman = m_draw.chance(50);
        // The fields are listed in braces, which the language evaluates from left to right, so the
        // given name is drawn before the surname. As arguments of an ordinary function call the
        // two picks would have no fixed order.
        return {QString::fromUtf8(m_draw.pick(woman ? m_kit.women : m_kit.men)),
                QString::fromUtf8(m_draw.pick(m_kit.surnames)), woman};
    }
    // A phrase with its placeholders filled: the person's names marked as `kind`/`shape`.
    QString fill(const char* phrase, const Person& p, const QString& kind, const QString& shape) {
        // The wording for a man or a woman is settled before the placeholders are filled, so a
        // name, date or town that is put in later is never searched for bars or braces. A phrase
        // that goes through here cannot use a bar or an opening brace as ordinary text.
        QString text = QString::fromUtf8(phrase);
        // "Cher %G,|Chère %G,": the phrase for a man, then for a woman.
        if (const qsizetype bar = text.indexOf(u'|'); bar >= 0 && !text.contains(u'{'))
            text = p.woman ? text.mid(bar + 1) : text.left(bar);
        // Resolves one pair of braces in each turn and then searches again from the start, since
        // the text has become shorter. Each opening brace needs its bar and its closing brace.
        for (qsizetype open = text.indexOf(u'{'); open >= 0; open = text.indexOf(u'{')) {
            // Both are searched from the opening brace on, so in a phrase with several choices the
            // marks of the first are paired with each other and not with those of a later one.
            const qsizetype bar = text.indexOf(u'|', open), close = text.indexOf(u'}', open);
            // Keeps what stands before the brace, one of the two wordings and what follows the
            // closing brace. In "Liebe{r|} %G," the brace is at 5, the bar at 7 and the closing
            // brace at 8: a man gets one letter from position 6, "Lieber", and a woman gets zero
            // letters from position 8, "Liebe". Either side may be empty.
            text = text.left(open) +
                   (p.woman ? text.mid(bar + 1, close - bar - 1) : text.mid(open + 1, bar - open - 1)) +
                   text.mid(close + 1);
        }
        // Fills all three places in one call, which does not look for further places in the values
        // it has just put in. The mark has the form kind, slash, shape, colon and then the name,
        // as in [[name/sign-off:Jane]].
        const auto marked = [&](const QString& name) {
            return QStringLiteral("[[%1/%2:%3]]").arg(kind, shape, name);
        };
        // A new string is built while the phrase is read, so what is put in is not read again as
        // part of the phrase. Numbers are drawn in the order in which the placeholders stand in
        // the text.
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A percent sign at the very end has no letter after it and is copied like any other
            // character. Checking this first lets the switch below read the next position without
            // running past the end.
            if (text[i] != u'%' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            // Moves on to the letter after the percent sign, so that both characters are used up
            // and the loop goes on behind the placeholder.
            switch (text[++i].unicode()) {
                case 'G':
                    // Uses the kind and shape given by the caller, so the same placeholder can
                    // mark a greeting in one phrase and a later mention in another.
                    out += marked(p.given);
                    break;
                case 'F':
                    out += marked(p.full());
                    break;
                case 'P':
                    // Ignores the caller's kind and shape, because possessive() writes its own
                    // mark and decides where it ends. Callers with owner phrases therefore pass
                    // both of them empty.
                    out += possessive(p.given, QString::fromLatin1(m_kit.language));
                    break;
                case 'D':
                    // Draws on each use, so two %D in one phrase could give two dates. The mark
                    // has no shape here; passage() relies on exactly this beginning when it
                    // renames the mark.
                    out += QStringLiteral("[[date:%1]]").arg(QString::fromUtf8(m_draw.pick(m_kit.dates)));
                    break;
                case 'C':
                    out += QStringLiteral("[[place:%1]]").arg(QString::fromUtf8(m_draw.pick(m_kit.towns)));
                    break;
                case 'X':
                    // Each %X draws by itself, so a sentence with two of them can name the same
                    // thing twice. The value is ordinary text and gets no mark.
                    out += QString::fromUtf8(m_draw.pick(kCode));
                    break;
                case 'Y':
                    out += QString::fromUtf8(m_draw.pick(kFiles));
                    break;
                case 'B':
                    // Draws nothing and repeats the branch the writer holds. That is what makes a
                    // sentence such as "Your %B branch now tracks the branch origin/%B" speak of
                    // one and the same branch.
                    out += m_branch;
                    break;
                default:
                    // An unknown letter is put back together with its percent sign, so a mistyped
                    // placeholder stays visible in the finished document.
                    out += u'%' + text[i];
            }
        }
        return out;
    }
    // `count` sentences of `from`, each once.
    QStringList sentenceList(const Phrases& from, int count) {
        QStringList out;
        std::vector<int> used;
        // The second condition ends the loop once every entry has been used, so asking for more
        // than the list holds gives the whole list and does not hang. It also gives an empty
        // result for an empty list before anything is drawn from it.
        while (int(out.size()) < count && out.size() < qsizetype(from.size())) {
            const int i = m_draw.below(int(from.size()));
            // A repeated position is dropped, but its number has been used up. The amount of
            // numbers a call takes therefore depends on the numbers themselves and not only on the
            // count.
            if (std::find(used.begin(), used.end(), i) != used.end()) continue;
            used.push_back(i);
            // Filled only after the position is accepted, so a rejected repeat costs no draws for
            // placeholders. The empty person means that the sentences may ask for dates, towns,
            // code or file names, but not for a name.
            out.append(fill(from[size_t(i)], {}, {}, {}));
        }
        return out;
    }
    // Joins with a single space and adds none at the end, so callers add their own separator. The
    // rule against repeats holds within one call; two calls in the same document choose
    // independently of each other.
    QString sentences(const Phrases& from, int count) { return sentenceList(from, count).join(u' '); }
    QString amount() {
        // The two parts are declared in one statement, but each declaration is finished before the
        // next begins, so the whole part is drawn first. It runs from 1 to 900. The cents run from
        // 0 to 99 and are padded to two digits, so 7 becomes "07".
        const QString whole = QString::number(1 + m_draw.below(900)),
                      cents = QString::number(m_draw.below(100)).rightJustified(2, u'0');
        // The mark covers the number with its decimal sign, for example [[keep:418.07]] in English
        // and [[keep:418,07]] in German.
        return QStringLiteral("[[keep:%1%2%3]]").arg(whole, m_kit.decimalComma ? u"," : u".", cents);
    }

    // A letter: a greeting to the reader, a third person named in full and met again by the given
    // name, someone's thing where the language marks the owner on the name, and the writer's name
    // under the closing.
    QString letter() {
        // All three people are drawn before any text, in this order. They are independent draws,
        // so two of them can share a given name or a surname by chance.
        const Person reader = person(), writer = person(), third = person();
        QString text;
        // About three letters in ten open with a line of town and date above the greeting. The
        // town is drawn before the date because it stands first in the phrase.
        if (m_draw.chance(30)) text += fill("%C, %D", {}, {}, {}) + QStringLiteral("\n\n");
        text += fill(m_draw.pick(m_kit.greetings), reader, "name", "greeting") + QStringLiteral("\n\n");
        // The number of sentences, one or two, is drawn as an argument and so before the sentences
        // themselves. The space at the end parts them from the sentence that follows.
        text += sentences(m_kit.body, 1 + m_draw.below(2)) + u' ';
        // Has to come before the later mention of the same person: the mark on that mention says
        // that the given name refers back to someone already named in full.
        text += fill(m_draw.pick(m_kit.full), third, "name", "full") + u' ';
        text += sentences(m_kit.body, 1) + u' ';
        // Marked as a mention and not as a name. The person is the one from the full sentence, so
        // "Speranza Russo" there means that "Speranza" stands here.
        text += fill(m_draw.pick(m_kit.later), third, "mention", "later");
        // In a language without owner phrases the first condition already fails and chance() is
        // not called, so such a letter uses no number here.
        if (!m_kit.possessive.empty() && m_draw.chance(50)) {
            // The owner is either the person the letter has already spoken of or someone new, who
            // then appears by the given name alone. The new person is drawn only when that side is
            // chosen.
            const Person owner = m_draw.chance(50) ? third : person();
            text += u' ' + fill(m_draw.pick(m_kit.possessive), owner, {}, {});
        }
        text += QStringLiteral("\n\n");
        // The condition is drawn first and only the chosen list is then picked from, so either
        // side costs two numbers. The writer of the letter signs, not the person it talks about.
        text += fill(m_draw.chance(50) ? m_draw.pick(m_kit.signOffs) : m_draw.pick(m_kit.signOffBlocks),
                     writer, "name", "sign-off") +
                u'\n';
        return text;
    }
    // A short mail: a greeting, perhaps without its comma, a line or two, a closing on one line.
    QString mail() {
        // A mail has only a reader and a writer and speaks of no third person, so its two names
        // are both at the edges of the text, one at the top and one at the bottom.
        const Person reader = person(), writer = person();
        // A single line break follows the greeting, where a letter leaves an empty line. With a
        // greeting that has no comma, the name's line is then set off from the text by nothing but
        // the line end.
        QString text = fill(m_draw.pick(m_kit.greetings), reader, "name", "greeting") + u'\n';
        text += sentences(m_kit.body, 1 + m_draw.below(2)) + u'\n';
        text += fill(m_draw.pick(m_kit.signOffs), writer, "name", "sign-off") + u'\n';
        return text;
    }
    // A heading, then people as lists write them: "SURNAME, Given" or "Given SURNAME".
    QString list() {
        // The heading is copied without fill() and is unmarked. An empty line parts it from the
        // names.
        QString text = QString::fromUtf8(m_draw.pick(m_kit.listHeadings)) + QStringLiteral("\n\n");
        // Drawn once for the whole list, so all its lines have the same form; about seven lists in
        // ten write the surname first.
        const bool commaForm = m_draw.chance(70);
        // Gives three to six lines, since below(4) runs from 0 to 3.
        const int count = 3 + m_draw.below(4);
        for (int i = 0; i < count; ++i) {
            const Person p = person();
            // Capitals are used in both forms. They are what shows which part is the surname when
            // it stands last, and they include the particles, so "van Dijk" becomes "VAN DIJK".
            const QString surname = capitals(p.surname, QString::fromLatin1(m_kit.language));
            // One mark covers the whole entry, comma included, as in [[name/list:BAKER, Jane]].
            // The text between the names is only the line break.
            text += QStringLiteral("[[name/list:%1]]\n")
                        .arg(commaForm ? QString(surname + QStringLiteral(", ") + p.given)
                                       : QString(p.given + u' ' + surname));
        }
        return text;
    }
    // A column of names under a header: full names, surnames and given names apart, or a table.
    QString table() {
        // Two to five rows. The number is drawn before the shape, so both are settled before the
        // header is written.
        const int count = 2 + m_draw.below(4);
        const int shape = m_draw.below(3);
        // The header and the rows are chosen by the same number, so a change to one branch here
        // needs the matching change in the loop below.
        QString text = QString::fromUtf8(shape == 0   ? m_kit.csvFull
                                         : shape == 1 ? m_kit.csvParts
                                                      : m_kit.tableHeader) +
                       u'\n';
        // Makes the header line and the lines after it a Markdown table. The number of dashes
        // groups has to agree with the two cells of each row.
        if (shape == 2) text += QStringLiteral("|---|---|\n");
        for (int i = 0; i < count; ++i) {
            const Person p = person();
            // Drawn in a statement of its own, so that it comes before the draw for the amount in
            // the same row. It is also done ahead of the choice of shape, so a row of any shape
            // takes this number. The value already carries its place mark and is set in as it is.
            // A row of the first shape reads, for example, [[name/column:Jane
            // Baker]];[[place:Leeds]];[[keep:418.07]].
            const QString town = fill("%C", {}, {}, {});
            if (shape == 0)
                text += QStringLiteral("[[name/column:%1]];%2;%3\n").arg(p.full(), town, amount());
            else if (shape == 1)
                text += QStringLiteral("[[name/column:%1]],[[name/column:%2]],%3\n")
                            .arg(p.surname, p.given, town);
            else
                text += QStringLiteral("| [[name/column:%1]] | %2 |\n")
                            .arg(p.full(), QString::fromUtf8(m_draw.pick(m_kit.rooms)));
        }
        return text;
    }
    // A form: the person's full name after its label, a date, and a signature: "A. SURNAME", or
    // "Given SURNAME", alone or over a role.
    QString form() {
        // The person the form is about is drawn before the one who signs it, and they are separate
        // draws, so the two names on a form usually differ.
        const Person p = person(), signer = person();
        // Reads the labels by fixed positions: 0 name, 1 date, 2 department, 3 signed, 4 approved
        // by. Positions are not checked, so each kit must list five labels in just this order.
        const auto label = [&](int i) { return QString::fromUtf8(m_kit.formLabels[size_t(i)]); };
        const QString language = QString::fromLatin1(m_kit.language);
        // The phrase is only the placeholder, so fill() serves to set the mark; the label stays
        // outside it, as in "Name: [[name/form:Jane Baker]]".
        QString text = label(0) + QStringLiteral(": ") + fill("%F", p, "name", "form") + u'\n';
        text += label(1) + QStringLiteral(": ") + fill("%D", {}, {}, {}) + u'\n';
        text += label(2) + QStringLiteral(": ") + QString::fromUtf8(m_draw.pick(m_kit.departments)) +
                QStringLiteral("\n\n");
        // Worked out before the switch because all three signatures write the surname in capitals;
        // the full name at the top of the form keeps its ordinary spelling.
        const QString surname = capitals(signer.surname, language);
        switch (m_draw.below(3)) {
            case 0:
                // The given name is cut to its first letter and a full stop is added, so "Jane
                // Baker" signs as "J. BAKER". The initial is inside the mark together with the
                // surname.
                text += label(3) +
                        QStringLiteral(": [[name/signature:%1. %2]]\n").arg(signer.given.left(1), surname);
                break;
            case 1:
                // Stands after the label for approval and keeps the whole given name, so the same
                // signer would appear here as "Jane BAKER".
                text += label(4) + QStringLiteral(": [[name/signature:%1 %2]]\n").arg(signer.given, surname);
                break;
            default:
                // No label leads to this name: it stands alone on its line with an unmarked role
                // on the line below. The role is the only thing drawn in this branch; the two
                // others draw nothing more.
                text += QStringLiteral("[[name/signature:%1 %2]]\n%3\n")
                            .arg(signer.given, surname, QString::fromUtf8(m_draw.pick(m_kit.roles)));
        }
        return text;
    }
    // Someone's thing, the owner named by the given name alone or after the full name.
    QString possessives() {
        const Person p = person();
        QString text;
        // In about half of the texts the full name comes first, so the owner can be linked to it;
        // in the rest the given name with its ending is all there is. Both sentences use the same
        // person.
        if (m_draw.chance(50)) text += fill(m_draw.pick(m_kit.full), p, "name", "full") + u' ';
        text += fill(m_draw.pick(m_kit.possessive), p, {}, {}) + u' ';
        text += sentences(m_kit.body, 1) + u'\n';
        return text;
    }
    // A note that names a person in full, then again by the given name, once or twice.
    QString note() {
        const Person p = person();
        // The full name opens the text, and a sentence without names follows, so the given name is
        // met again only after an empty line, in a paragraph of its own.
        QString text = fill(m_draw.pick(m_kit.full), p, "name", "full") + u' ';
        text += sentences(m_kit.body, 1) + QStringLiteral("\n\n");
        text += fill(m_draw.pick(m_kit.later), p, "mention", "later");
        if (m_draw.chance(50)) {
            // The loop that follows fills the phrase and compares it with the end of the text, so
            // the same sentence does not stand twice in a row. For a list with one entry only it
            // would never end. Filling for the comparison draws nothing as long as the phrases
            // hold just the given name, so the sequence moves on only with each new pick.
            const char* again = m_draw.pick(m_kit.later);
            while (text.endsWith(fill(again, p, "mention", "later"))) again = m_draw.pick(m_kit.later);
            text += u' ' + fill(again, p, "mention", "later");
        }
        return text + u'\n';
    }
    // Documentation: names in code, file names, branches, the language named after the comedy
    // group and then by its name alone.
    QString documentation() {
        // Has to be set before any sentence is filled, since %B reads it. Each documentation text
        // draws anew and replaces the branch of the text before.
        m_branch = QString::fromUtf8(m_draw.pick(kBranches));
        QString text;
        // About one text in four starts with the marked name of the group, so the word "Python"
        // can follow later in the same text with no mark, as the name of the language.
        if (m_draw.chance(25)) text += QString::fromUtf8(m_kit.named) + u' ';
        // The length of the first paragraph, three to five sentences. It is drawn in its own
        // statement because it is needed again to split the list.
        const int first = 3 + m_draw.below(3);
        // Both paragraphs come from one call, so no sentence is repeated between them. With first
        // = 4 and the extra pair chosen, six sentences are drawn: the first four make one
        // paragraph and the remaining two the next.
        const QStringList all = sentenceList(m_kit.docs, first + (m_draw.chance(50) ? 2 : 0));
        text += all.mid(0, first).join(u' ');
        // Skipped when nothing lies beyond the first paragraph, which would otherwise leave an
        // empty paragraph at the end of the text.
        if (all.size() > first) text += QStringLiteral("\n\n") + all.mid(first).join(u' ');
        return text + u'\n';
    }
    // Three to five sentences with no mark at all, so everything in such a document is meant to
    // stay as it is.
    QString prose() { return sentences(m_kit.prose, 3 + m_draw.below(3)) + u'\n'; }
    // A line of this language and, right under it, a line of another with a date, which is read
    // in its own language.
    QString passage(Writer& other) {
        // Filled by the other writer, so the date comes from that language's list and from that
        // writer's numbers; this writer's sequence is untouched by it. Reading the other object's
        // private members is allowed inside the same class.
        QString dated = other.fill(other.m_kit.dated, {}, {}, {});
        // Gives the date a shape of its own, which sets dates in a mixed text apart from those in
        // a text of one language: [[date:3. Juni 2025]] becomes [[date/passage:3. Juni 2025]]. It
        // changes each date mark in the line.
        dated.replace(QStringLiteral("[[date:"), QStringLiteral("[[date/passage:"));
        return sentences(m_kit.body, 1 + m_draw.below(2)) + u'\n' + dated + u'\n';
    }

private:
    // Not owned; gateDocuments() keeps the vector of kits unchanged until all writers are done, so
    // the reference stays valid.
    const Kit& m_kit;
    // Runs on from one document to the next, so a document depends on all those this writer made
    // before it. One document cannot be made again by itself from the seed without repeating the
    // ones ahead of it.
    Draw m_draw;
    // Holds a usable value from the start, so that a %B filled before the first documentation text
    // would still give a branch name and not an empty gap.
    QString m_branch = QStringLiteral("iss53");
};

}  // namespace

// Makes the complete list anew on each call, and two calls give equal lists, because seeds, order
// and counts are all fixed here. The order is by language, and within a language by kind, then
// number. Apart from the fixed documents each language gets 235: 225 from the kinds added below
// and 10 passages.
QList<GateDocument> gateDocuments() {
    QList<GateDocument> documents;
    // Has to outlive the writers below, which refer to its kits, and must not be changed while
    // they are in use. It is also needed whole, since a passage takes a second language from it.
    const std::vector<Kit> all = kits();
    uint64_t seed = 1;
    for (size_t k = 0; k < all.size(); ++k) {
        const Kit& kit = all[k];
        const QString language = QString::fromLatin1(kit.language);
        // The first language gets seed 1, the second 2 and so on, so changing what is made for one
        // language leaves the sequences of the others alone. The increment takes effect at once:
        // from here on in this turn, seed is one higher than the number the writer was given.
        Writer writer(kit, seed++);
        // Makes a run of documents of one kind by calling the given method again and again on the
        // same writer. The ids are padded to three digits, as in "en/letter/007", and count from 0
        // within the kind, so they sort in the order in which the documents were made.
        const auto add = [&](const char* kind, int count, QString (Writer::*make)()) {
            for (int i = 0; i < count; ++i)
                documents.append(
                    {QStringLiteral("%1/%2/%3").arg(language, QLatin1String(kind)).arg(i, 3, 10, QChar(u'0')),
                     language, (writer.*make)()});
        };
        // The languages that mark an owner on the name have their own notes for it; the others
        // have more letters.
        const bool owners = !kit.possessive.empty();
        // The 15 extra letters are as many as the possessive notes the other languages get further
        // down, so each language has the same number of drawn documents. The order of these calls
        // is part of the result: all of them share one sequence, and changing a count shifts the
        // text of every kind after it.
        add("letter", owners ? 50 : 65, &Writer::letter);
        add("mail", 25, &Writer::mail);
        add("list", 25, &Writer::list);
        add("table", 25, &Writer::table);
        add("form", 25, &Writer::form);
        // This check keeps possessives() away from an empty list, which it could not pick from.
        if (owners) add("possessive", 15, &Writer::possessives);
        add("note", 15, &Writer::note);
        add("documentation", 30, &Writer::documentation);
        add("prose", 15, &Writer::prose);
        // Each passage's second line is in the next languages in turn.
        for (int i = 0; i < 10; ++i) {
            // Steps through the languages after this one and wraps round, never reaching this one,
            // because the offset runs from 1 to the number of kits less one. With nine kits,
            // English (k = 0) meets German at i = 0, Turkish at i = 7 and German again at i = 8.
            // At least two kits are needed, or the remainder would be by zero. The seeds, 2000 to
            // 2009 for English, lie apart for each language and far above those of the main
            // writers.
            Writer other(all[(k + 1 + size_t(i) % (all.size() - 1)) % all.size()], seed * 1000 + uint64_t(i));
            documents.append({QStringLiteral("%1/passage/%2").arg(language).arg(i, 3, 10, QChar(u'0')),
                              language, writer.passage(other)});
        }
        // Comes last and draws nothing. The text is only decoded from UTF-8, so percent signs,
        // bars and marks in it arrive in the document just as they stand in the kit.
        for (qsizetype i = 0; i < qsizetype(kit.fixed.size()); ++i)
            documents.append({QStringLiteral("%1/fixed/%2").arg(language).arg(i, 3, 10, QChar(u'0')),
                              language, QString::fromUtf8(kit.fixed[size_t(i)])});
    }
    // Each entry holds the id, the language and the text with its marks still in it; the marks are
    // not taken out here, so the caller gets the text and the expected answers in one string.
    return documents;
}

}  // namespace zintu::testing
