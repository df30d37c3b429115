#!/usr/bin/env bash
# The ordinary words Smart Redact blacks out in prose that holds no personal data: the words of
# each text that come out holding a full block, per 10,000 words, through `zintu run
# ai.smart-redact` with no model set up. The texts: the project's own README (English technical
# prose), and a German ruling and a French letter written for this bench (no
# person is named in any of them). PROSE (a list of files) replaces them. ZINTU picks the build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
trap 'rm -rf "$work"' EXIT

cat > "$work/urteil.txt" <<'TXT'
Die Berufung der Beklagten gegen das Urteil des Landgerichts wird zurückgewiesen. Die Beklagte trägt die Kosten des Berufungsverfahrens. Das Urteil ist vorläufig vollstreckbar. Die Revision wird nicht zugelassen.
Gründe: Die Klägerin verlangt von der Beklagten die Rückzahlung einer Anzahlung aus einem Werkvertrag über die Sanierung eines Wohnhauses. Nach dem Vortrag der Klägerin hat die Beklagte die vereinbarten Arbeiten nicht innerhalb der gesetzten Frist erbracht. Die Klägerin erklärte daraufhin den Rücktritt vom Vertrag und forderte die Anzahlung zurück.
Das Landgericht hat der Klage stattgegeben. Zur Begründung hat es ausgeführt, die Beklagte sei mit der Leistung in Verzug geraten; die Fristsetzung sei angemessen gewesen und der Rücktritt daher wirksam. Gegen diese Entscheidung wendet sich die Beklagte mit ihrer Berufung. Sie meint, die Frist sei zu kurz bemessen gewesen, weil die Witterung im Winter eine Ausführung der Arbeiten nicht zugelassen habe.
Die Berufung ist zulässig, aber unbegründet. Der Klägerin steht der geltend gemachte Anspruch auf Rückzahlung zu. Die Beklagte hat die Leistung trotz Fälligkeit nicht erbracht. Die Frist von sechs Wochen war nach den Umständen des Einzelfalls angemessen. Ein Unternehmer, der sich zur Sanierung eines Gebäudes im Winter verpflichtet, muss die Witterung bei der Planung berücksichtigen. Auf eine unvorhersehbare Behinderung kann sich die Beklagte nicht berufen.
Die Kostenentscheidung folgt aus der Zivilprozessordnung. Die Entscheidung über die vorläufige Vollstreckbarkeit beruht auf den gesetzlichen Vorschriften. Gründe für die Zulassung der Revision liegen nicht vor, da die Sache keine grundsätzliche Bedeutung hat und weder die Fortbildung des Rechts noch die Sicherung einer einheitlichen Rechtsprechung eine Entscheidung des Revisionsgerichts erfordert.
TXT
cat > "$work/lettre.txt" <<'TXT'
Madame, Monsieur,
Suite à notre échange de la semaine dernière, je vous confirme la livraison des documents demandés. Comme convenu, le dossier complet sera transmis au service juridique avant la fin du mois. Café, thé et rafraîchissements seront servis lors de la réunion du conseil.
Nous restons à votre disposition pour toute question relative au contrat, à la facturation ou au calendrier des travaux. Les conditions générales restent inchangées et la garantie court jusqu'à la réception définitive de l'ouvrage.
Veuillez agréer, Madame, Monsieur, l'expression de nos salutations distinguées.
TXT

# shellcheck disable=SC2206
texts=(${PROSE:-"$ROOT/README.md" "$work/urteil.txt" "$work/lettre.txt"})
for text in "${texts[@]}"; do
  [ -f "$text" ] || continue
  cp "$text" "$work/in.txt"
  rm -f "$work/in (redacted).txt"
  "$ZINTU" run ai.smart-redact "$work/in.txt" > /dev/null 2>&1 || true
  words=$(wc -w < "$work/in.txt")
  if [ -f "$work/in (redacted).txt" ]; then
    hidden=$(tr -s ' \t\n' '\n' < "$work/in (redacted).txt" | grep -c $'\xe2\x96\x88' || true)
  else
    hidden=0
  fi
  printf '%-40s %7d words  %5d blacked out  %7.1f per 10,000\n' "$(basename "$text")" "$words" "$hidden" \
    "$(awk -v h="$hidden" -v w="$words" 'BEGIN { print w ? 10000 * h / w : 0 }')"
done
