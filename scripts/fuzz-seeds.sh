# Sourced by the fuzz scripts: qv_fuzz_configure DIR configures the fuzz build in DIR, and
# qv_fuzz_seed TARGET CORPUS puts a target's seeds (from testdata/ and data/) into CORPUS.
qv_fuzz_configure() {
  CC=clang CXX=clang++ cmake -S "$top" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQVT_FUZZ=ON -DQV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer" >/dev/null
}

qv_fuzz_seed() {
  local corpus=$2 f b
  mkdir -p "$corpus"
  case $1 in
    engine_decimal_fuzz | engine_unescape_fuzz)
      printf '%s' "-12.5e3" >"$corpus/seed1"
      printf '%s' '0.99999999999999999999 \s\\\z' >"$corpus/seed2"
      ;;
    engine_interface_fuzz)
      # Selector byte: 0 layout XML, 1 report XML, 2 page set-up, 3 image (then 0 BMP).
      for f in "$top"/testdata/engine-layout/*.xml "$top"/testdata/engine-api/report.xml \
        "$top"/testdata/engine-graphics/drawing.xml; do
        b=$(basename "$f" .xml)
        { printf '\000'; cat "$f"; } >"$corpus/layout-$b"
        { printf '\001'; cat "$f"; } >"$corpus/report-$b"
      done
      { printf '\002'; cat "$top/data/A4.XSI"; } >"$corpus/xsi-a4"
      { printf '\003\000'; cat "$top/testdata/engine-graphics/tile.bmp"; } >"$corpus/image-bmp"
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
  esac
}
