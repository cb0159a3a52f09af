# Sourced by the fuzz scripts. The fuzz programs are part of the sanitized build
# (QV_FUZZ=ON, as scripts/test.sh configures it) and land in its fuzz/ folder.
#   qv_fuzz_seed TARGET CORPUS   puts a target's seeds (from data/, testdata/ and the
#                                files of testdata/fuzz/TARGET/) into CORPUS
#   qv_fuzz_options TARGET       prints the target's own libFuzzer options
# A target without a case here starts from the files of testdata/fuzz/TARGET/ (if any).
# A new target joins by its source alone: <folder>/fuzz/<name>_fuzz.cpp, in a folder whose
# CMakeLists.txt calls qv_add_folder_fuzzers once, becomes <top folder>_<name>_fuzz, and
# fuzz.sh runs it; its seeds come from a case below or from testdata/fuzz/<target>/.

# Each seed file of a list, behind one selector byte (octal, as printf takes it).
qv_fuzz_seed_files() {
  local corpus=$1 byte=$2 tag=$3 f
  shift 3
  for f in "$@"; do
    [ -f "$f" ] || continue
    { printf "\\$byte"; cat "$f"; } >"$corpus/$tag-$(basename "$f")"
  done
}

qv_fuzz_seed() {
  local target=$1 corpus=$2 f b fixtures shape texts name sql
  mkdir -p "$corpus"
  if [ -d "$top/testdata/fuzz/$target" ]; then
    cp "$top/testdata/fuzz/$target"/* "$corpus/" 2>/dev/null || true
  fi
  case $target in
    engine_decimal_fuzz | engine_unescape_fuzz)
      printf '%s' "-12.5e3" >"$corpus/seed1"
      printf '%s' '0.99999999999999999999 \s\\\z' >"$corpus/seed2"
      ;;
    engine_interface_fuzz)
      # Selector byte: 0 layout XML, 1 report XML, 2 page set-up, 3 image (then 0 BMP),
      # 4 font configuration.
      for f in "$top"/testdata/engine-layout/*.xml "$top"/testdata/engine-fuzz/*.layout.xml "$top"/testdata/engine-api/report.xml \
        "$top"/testdata/engine-graphics/drawing.xml; do
        b=$(basename "$f" .xml)
        { printf '\000'; cat "$f"; } >"$corpus/layout-$b"
        { printf '\001'; cat "$f"; } >"$corpus/report-$b"
      done
      { printf '\002'; cat "$top/data/A4.XSI"; } >"$corpus/xsi-a4"
      { printf '\003\000'; cat "$top/testdata/engine-graphics/tile.bmp"; } >"$corpus/image-bmp"
      printf '\004<FONTS><FONT NAME="Probe" FILENAME="%s" ENCODING="Identity-H" EMBEDDED="true" SUBSET="true"/><FONT NAME="Sans" FILENAME="%s" BOLD="%s" ITALIC="%s"/></FONTS>' \
        /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf \
        /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
        /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf \
        /usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf >"$corpus/fontconfig"
      ;;
    engine_fontfile_fuzz | engine_fontembed_fuzz)
      # The small fixtures fontTools makes, after a selector byte (reader: odd is a
      # collection member; embedding: even subsets, odd reads a CFF table).
      fixtures=$(mktemp -d)
      if [ $target = engine_fontfile_fuzz ]; then
        if /usr/bin/python3 "$top/engine/fonts/tests/make_font_fixtures.py" "$fixtures" >/dev/null 2>&1; then
          qv_fuzz_seed_files "$corpus" 000 font "$fixtures"/*.tt?
          { printf '\003'; cat "$fixtures/pair.ttc"; } >"$corpus/pair-1.seed"
        fi
      else
        if /usr/bin/python3 "$top/engine/fonts/tests/make_subset_fixtures.py" "$fixtures/subset" >/dev/null 2>&1; then
          qv_fuzz_seed_files "$corpus" 000 subset "$fixtures"/subset/*.ttf
        fi
        # CFF tables of two small URW fonts, cut out of their files.
        for f in /usr/share/fonts/opentype/urw-base35/D050000L.otf /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf; do
          [ -f "$f" ] || continue
          /usr/bin/python3 - "$f" "$corpus/$(basename "$f").seed" <<'PY' || true
import struct, sys
data = open(sys.argv[1], "rb").read()
for i in range(struct.unpack(">H", data[4:6])[0]):
    tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
    if tag == b"CFF ":
        open(sys.argv[2], "wb").write(b"\x01" + data[off:off + length])
PY
        done
      fi
      rm -rf "$fixtures"
      ;;
    engine_gvx_fuzz)
      printf 'V 1.0\nDS\nNP\nPF 595276 841890\nF "Helvetica" 0 400 9 Cp1252 9.5\nT 100 200 a b\nDP 2 0 0 9 9 5\n' >"$corpus/page"
      printf 'DPb\nDPm 1 2\nDPc 1 2 3 4 5 6\nDPf 1 1 0 500 1 2 400\nCPm 0 0\nCPl 5 5\nCPf 1\nCPr\n' >"$corpus/paths"
      printf 'FGl 1 0 0 0 1000 0 2 0 FF336699 100 80FFFFFF\nFR 0 0 10 10\nP "a\\sb" "c"\nMI "x" "y" "z"\nNP\nNP\n' >"$corpus/fills"
      # Hostile streams: coordinates at the ends of 32 bits, values outside PostScript's
      # ranges, image names leaving their folders, one path filled again and again.
      printf 'NP\nPF 595276 841890\nDL -2147483648 -2147483648 2147483647 2147483647 -2147483648\nDR 0 -2147483648 1 -2147483648 1\nFR -2147483648 2147483647 2147483647 -2147483648\nCR 0 -2147483648 1 -2147483648\nT 0 -2147483648 a\n' >"$corpus/extremes"
      printf 'NP\nFGr 1 0 500 500 -500 500 500 2 0 FFFF0000 100 FF0000FF\nFGl 1 0 0 0 1 0 1 0 FF00FF00\nFGl 1 0 0 0 1 0 0\nDPb\nDPm 0 0\nDPl 9 9\nDPf 1 1 0 500 7 -3 40\nF "Helvetica" 0 400 0 Cp1252 0\nT 1 1 a\n' >"$corpus/ranges"
      printf 'NP\nP "BACKGROUNDFORM" "%%PWD%%/x"\nDB 0 0 9 9 2 60 "system" "" "$PWD/x"\nDB 0 0 9 9 2 60 "FRAME" ".." "x"\nDB 0 0 9 9 2 60 ".." "" "x"\n' >"$corpus/names"
      # Small enough to stay far inside the timeout on a loaded machine (each input is drawn
      # three times under the sanitizers); the budget itself is reached in the engine's tests.
      { printf 'NP\nDPb\nDPm 0 0\n'; for f in $(seq 50); do printf 'DPl %d 5\n' "$f"; done; for f in $(seq 60); do printf 'DPf 1 1 0 500 0 0 400\n'; done; } >"$corpus/redrawn"
      ;;
    event_importrows_fuzz)
      # Option byte (separator, quote, limits), then the text: UTF-8, UTF-8 and UTF-16
      # with their marks, Windows-1252, a quoted field over two lines.
      printf '\000Name,First name,Table\r\nBerger,"Zo\303\253 ""Z""",8\n"Neu\nmann",Kurt,12\n' >"$corpus/utf8"
      printf '\001\357\273\277Name;Vorname\nM\303\274ller;J\303\266rg\n' >"$corpus/utf8-bom"
      printf '\002\377\376N\000a\000\t\000\344\000\n\000' >"$corpus/utf16le"
      printf '\002\376\377\000N\000a\000\t\000\344\000\n' >"$corpus/utf16be"
      printf '\004Caf\351;\x27a,b\x27\rline\n' >"$corpus/cp1252"
      ;;
    reports_gvx_fuzz)
      # GVX the engine wrote: a guest list and the escaped texts.
      cp "$top"/testdata/gvx/*.gvx "$corpus/"
      ;;
    event_eventxml_fuzz)
      # 0 event, 1 room file, 2 paste, 3 paste as UTF-16, 4 room template, 5 report,
      # 6 table template, 7 object library. Event files serve every entry.
      for b in 000 001 002 004 005 006; do
        qv_fuzz_seed_files "$corpus" $b "e$b" "$top"/testdata/event/*.qve "$top"/data/templates/*.qve
      done
      qv_fuzz_seed_files "$corpus" 007 library "$top/data/objects.xml"
      ;;
    event_personlist_fuzz)
      # Bit 0: the list replaces the guests. The import fixtures' encodings.
      printf '\000Ann,Smith,,Bern,CH,123,ann@example.org\r\n"Bob, Jr.",Jones\n' >"$corpus/plain"
      printf '\001\357\273\277Zo\303\253,M\303\274ller\n' >"$corpus/utf8-bom"
      printf '\000\377\376A\000,\000B\000\n\000' >"$corpus/utf16le"
      printf '\000Caf\351,\344\n' >"$corpus/cp1252"
      ;;
    event_exchange_fuzz)
      printf '%s' '<?xml version="1.0" encoding="UTF-8"?>
<Austauschdaten><Metadaten><TIMESTAMP>2026-12-01T10:00:00</TIMESTAMP><EVENT_VeranstaltungId>E-77</EVENT_VeranstaltungId><EXCHANGE_DIR>EVENT_nach_Quorvel</EXCHANGE_DIR></Metadaten>
<Beteiligte><Beteiligter><AnmeldeCode> A1 </AnmeldeCode><Vorname>Ann</Vorname><Nachname>O&apos;Hara &amp; Co</Nachname><Geschlecht>w</Geschlecht>
<Notiz>one <!-- a remark --> two <![CDATA[<three> & ]]>four</Notiz></Beteiligter>
<Beteiligter><AnmeldeCode>B2</AnmeldeCode><Geschlecht> m</Geschlecht><Vorname>  </Vorname></Beteiligter></Beteiligte></Austauschdaten>' >"$corpus/two"
      ;;
    event_definitions_fuzz)
      # 0 filters, 1 defaulting script, 2 role file, 3 shipped roles.
      qv_fuzz_seed_files "$corpus" 000 filters "$top/data/filters.xml"
      qv_fuzz_seed_files "$corpus" 001 defaulting "$top/data/defaulting.xml"
      qv_fuzz_seed_files "$corpus" 002 rol "$top/data/roles_pro.xml"
      qv_fuzz_seed_files "$corpus" 003 roles "$top/data/roles_pro.xml"
      ;;
    forms_template_fuzz)
      # The main template, then NUL and the included ones (A, B, C).
      for f in "$top"/data/forms/*.xml; do
        cp "$f" "$corpus/form-$(basename "$f")"
      done
      printf '<form><include template="A"/><include template="@WHICH"/><for var="I" start="1" end="@COUNT"><x v="@I"/></for></form>\000<x><a/><include template="C"/></x>\000<y>$TITLE</y>\000<z><if lvalue="@WHICH" rvalue="B"><set var="K" value="1"/></if></z>' >"$corpus/includes"
      ;;
    core_inifile_fuzz)
      # Even: settings file; odd: language file.
      qv_fuzz_seed_files "$corpus" 000 settings "$top/data/qvconfig.ini" "$top/data/qvdefaults.ini" "$top/data/xmlimport.map"
      qv_fuzz_seed_files "$corpus" 001 language "$top/data/qvlang_en.ini"
      ;;
    ui_menus_fuzz)
      cp "$top/data/menus.xml" "$corpus/menus.xml"
      ;;
    online_json_fuzz)
      # 0-7 an entity or a list answer for guests, groups, relations, roles, role images,
      # rooms, tickets, seating log; 8 metadata; 9 a batch answer.
      printf '\000{"d":{"results":[{"__metadata":{"uri":"http://h/Guests(guid%%27a%%27)"},"Person_ID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","FK_guestGroup_ID":null,"Firstname":"Ann","Ts_modif":"/Date(1714566600250)/"}]}}' >"$corpus/guests"
      printf '\001{"d":{"__metadata":{"uri":"u"},"GuestGroup_ID":"6f9619ff-8b86-d011-b42d-00c04fc964fa","Groupname":"G"}}' >"$corpus/group"
      printf '\002{"Person1_ID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","Person2_ID":"6f9619ff-8b86-d011-b42d-00c04fc964fe","Preference":3,"Relationtype":"FRIEND"}' >"$corpus/relation"
      printf '\003{"Role_ID":300,"Rolename":"Band","FK_roleimage_ID":"6f9619ff-8b86-d011-b42d-00c04fc964fb"}' >"$corpus/role"
      printf '\004{"Roleimage_ID":"6f9619ff-8b86-d011-b42d-00c04fc964fb","Imagetype":1,"Imagedata":"x"}' >"$corpus/roleimage"
      printf '\005{"FK_roomlayout_ID":"6f9619ff-8b86-d011-b42d-00c04fc964fc","Layout_name":"Hall","Layoutdata":"<group><table left=\\"0\\" top=\\"0\\" width=\\"9\\" height=\\"9\\"/></group>"}' >"$corpus/room"
      printf '\006{"Person_ID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","Ticketnumber":7}' >"$corpus/ticket"
      printf '\007{"d":{"results":[{"Logid":1,"Action":"INSERT","FK_seat_ID":"6f9619ff-8b86-d011-b42d-00c04fc964fd"}]}}' >"$corpus/log"
      printf '\010<edmx:Edmx xmlns:edmx="e"><edmx:DataServices><Schema><EntityType Name="Guest"><Key><PropertyRef Name="Person_ID"/></Key><Property Name="Person_ID" Type="Edm.Guid" Nullable="false"/><Property Name="Confirmed" Type="Edm.Boolean"/></EntityType></Schema></edmx:DataServices></edmx:Edmx>' >"$corpus/metadata"
      printf '\011--batch_1\r\nContent-Type: multipart/mixed; boundary=changeset_2\r\n\r\n--changeset_2\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 201 Created\r\nContent-Type: application/json\r\n\r\n{"d":{}}\r\n--changeset_2--\r\n--batch_1--\r\n' >"$corpus/batch"
      ;;
    event_container_fuzz)
      # Containers of the program's shape, and ones that bring SQL of their own: a view
      # that never ends, a view standing in for the text table, a trigger rewriting what
      # is saved, a virtual table, a constraint that deletes the event when the cards go in.
      shape="PRAGMA page_size = 512; CREATE TABLE metadata (_key char(32) primary key, _value char(255));
INSERT INTO metadata VALUES ('VERSION', '1');
CREATE TABLE binfiles (id char(255) primary key, bindata BLOB, timestamp datetime, hostname char(255), uid char(255));"
      texts="CREATE TABLE chrfiles (id char(255) primary key, chardata CLOB, timestamp datetime, hostname char(255), uid char(255));
INSERT INTO chrfiles VALUES ('eventdata', '<quorvel-event version=\"3.0\"/>', '2026-01-02 03:04:05.006', 'h', 'u');"
      while IFS='|' read -r name sql; do
        sqlite3 -batch "$corpus/container-$name" "$shape $sql" >/dev/null 2>&1 || rm -f "$corpus/container-$name"
      done <<SEEDS
plain|$texts
endless-view|CREATE VIEW chrfiles AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT 'eventdata' AS id, 'x' AS chardata, '' AS timestamp, '' AS hostname, '' AS uid FROM c;
view-for-table|$(echo "$texts" | tr '\n' ' ') ALTER TABLE chrfiles RENAME TO saved; CREATE VIEW chrfiles AS SELECT * FROM saved;
trigger|$(echo "$texts" | tr '\n' ' ') CREATE TRIGGER planted AFTER UPDATE ON chrfiles BEGIN UPDATE chrfiles SET chardata = 'planted'; END;
virtual-table|$(echo "$texts" | tr '\n' ' ') CREATE VIRTUAL TABLE notes USING fts5(x);
replacing-rows|CREATE TABLE chrfiles (id char(255) primary key, chardata CLOB, timestamp datetime, hostname char(255) UNIQUE ON CONFLICT REPLACE, uid char(255)); INSERT INTO chrfiles VALUES ('eventdata', 'x', '', 'h', 'u');
SEEDS
      ;;
    event_importmap_fuzz)
      # Even: the exchange map; odd: the column value maps.
      qv_fuzz_seed_files "$corpus" 000 exchange "$top/data/xmlimport.map"
      qv_fuzz_seed_files "$corpus" 001 columns "$top/data/qvimport.map"
      ;;
    online_restmetadata_fuzz)
      # Whole HTTP answers: with a length, chunked, gzip, till the connection ends, refused.
      b='<?xml version="1.0" encoding="utf-8"?><edmx:Edmx Version="1.0" xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx"><edmx:DataServices><Schema Namespace="q"><EntityType Name="Guest"><Key><PropertyRef Name="Person_ID"/></Key><Property Name="Person_ID" Type="Edm.Guid" Nullable="false"/><Property Name="Firstname" Type="Edm.String" MaxLength="80"/><Property Name="Note" Type="Edm.String" MaxLength="4000"/><Property Name="Tablenr" Type="Edm.Int32"/><Property Name="Confirmed" Type="Edm.Boolean"/><Property Name="Fee" Type="Edm.Decimal"/><Property Name="Ts_modif" Type="Edm.DateTime"/><Property Name="Other" Type="Edm.Binary"/></EntityType><EntityType Name="Event"><Key><PropertyRef Name="Event_ID"/></Key><Property Name="Event_ID" Type="Edm.Int16" Nullable="false"/></EntityType></Schema></edmx:DataServices></edmx:Edmx>'
      printf 'HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: %d\r\n\r\n%s' "${#b}" "$b" >"$corpus/length"
      printf 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n' "${#b}" "$b" >"$corpus/chunked"
      { printf 'HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n'; printf '%s' "$b" | gzip -c; } >"$corpus/gzip"
      printf 'HTTP/1.0 200 OK\r\n\r\n%s' "$b" >"$corpus/close"
      printf 'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="q"\r\nContent-Length: 2\r\n\r\nno' >"$corpus/refused"
      ;;
    engine_type1_fuzz)
      # Even: a metrics file (D050000L whole, NimbusSans with its character and kerning
      # lists cut short); odd: a program (D050000L's, a small hand-made one).
      f=/usr/share/fonts/type1/urw-base35/D050000L.afm
      [ -f "$f" ] && { printf '\000'; cat "$f"; } >"$corpus/afm-D050000L"
      f=/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm
      [ -f "$f" ] && { printf '\002'; awk '/^C / && ++c > 40 { next } /^KPX/ && ++k > 20 { next } { print }' "$f"; } \
        >"$corpus/afm-NimbusSans"
      printf '\000FontName Probe\nAscender 0\nDescender 0\nFontBBox 1 -2 3 4\nStartCharMetrics\nC 65 ; WX 600 ; N A ;\nC -1;WX 2;N b\nEndCharMetrics\nStartKernPairs 1\nKPX A b -5\nEndKernPairs\nEndFontMetrics\n' \
        >"$corpus/afm-small"
      f=/usr/share/fonts/X11/Type1/D050000L.pfb
      [ -f "$f" ] && { printf '\001'; cat "$f"; } >"$corpus/pfb-D050000L"
      printf '\001\200\001\016\000\000\000%%!FontType1\r\n\200\002\004\000\000\000\001\002\003\377\200\001\014\000\000\000cleartomark\n' \
        >"$corpus/pfb-small"
      ;;
    engine_cjkfont_fuzz)
      # The common file (both layouts, a map that leaves the folder), NUL, the font's
      # properties with widths, NUL, the encodings (one merged from two maps).
      for b in 000 001 002 003 004; do
        printf "\\$b"'font=Map-H rest\nother=Probe-Name\nProbe-Name=Map-H\nBad=../x\n\000Ascent=880\nDescent=-120\nItalicAngle=-12\nFontBBox=[0 -200 1000 900]\nRegistry=Adobe\nOrdering=Japan1\nSupplement=4\nW=500 1 600 2 700 100 99999999999 101\nW2=800 1 900 100\n\000Enc-H=Map-H\nEnc-V=Map-H Map-V\nUniGB-UCS2-H=Missing\n' \
          >"$corpus/cjk-$b"
      done
      printf '\000font=Identity\\\n  Map-H\n# note\n! other\n\000W=\\u0031 5\n' >"$corpus/cjk-escapes"
      ;;
  esac
}

# The fuzz programs link whole libraries (hundreds of thousands of coverage points), and
# libFuzzer's entropic schedule keeps per-input feature counts in sorted arrays: there
# it spends about nine tenths of the time and runs a tenth as many inputs. The classic
# schedule is used instead.
qv_fuzz_options() {
  local common="-entropic=0"
  case $1 in
    engine_fontfile_fuzz) echo "$common -max_len=65536 -malloc_limit_mb=256" ;;
    engine_fontembed_fuzz) echo "$common -max_len=131072 -malloc_limit_mb=256" ;;
    engine_interface_fuzz) echo "$common -max_len=16384 -malloc_limit_mb=2048 -dict=$top/engine/api/fuzz/interface_fuzz.dict" ;;
    engine_type1_fuzz) echo "$common -max_len=65536 -malloc_limit_mb=256" ;;
    online_restmetadata_fuzz) echo "$common -max_len=16384 -malloc_limit_mb=2048" ;;
    engine_cjkfont_fuzz) echo "$common -max_len=16384 -malloc_limit_mb=256" ;;
    *) echo "$common -max_len=65536 -malloc_limit_mb=2048" ;;
  esac
}
