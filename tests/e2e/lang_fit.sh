#!/usr/bin/env bash
# The translated texts in the dialogs of both programs, for English and each of the fourteen
# languages: lang_fit.exe runs once per language in the one wine session, with LC_ALL set to the
# language's locale (wine takes the ANSI code page and the interface language from it).
# usage: lang_fit.sh LANG_FIT.EXE STATUSMON.EXE FWUPDATER.EXE LANG_DIR ARTIFACTS
set -u
fit=$1 sm=$2 fw=$3 dir=$4 art=$5
mkdir -p "$art"
win() { winepath -w "$1" 2>/dev/null; }
locales="eng:C.UTF-8 ara:ar_SA.UTF-8 cht:zh_TW.UTF-8 chs:zh_CN.UTF-8 ger:de_DE.UTF-8 spn:es_ES.UTF-8
         frn:fr_FR.UTF-8 ita:it_IT.UTF-8 jpn:ja_JP.UTF-8 krn:ko_KR.UTF-8 pol:pl_PL.UTF-8 prt:pt_BR.UTF-8
         rus:ru_RU.UTF-8 ido:id_ID.UTF-8 prs:fa_IR.UTF-8"
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
    echo "lang_fit: the locales are not installed (scripts/setup installs locales-all)"
    exit 1
fi
faults=0
for pair in $locales; do
    lang=${pair%%:*} loc=${pair#*:}
    LC_ALL=$loc LANG=$loc timeout 120 wine "$fit" "$lang" "$(win "$sm")" "$(win "$fw")" "$(win "$dir")" \
        >"$art/lang_fit_$lang.txt" 2>/dev/null
    rc=$?
    tr -d '\r' <"$art/lang_fit_$lang.txt" | tail -1
    if [ $rc -ne 0 ]; then
        tr -d '\r' <"$art/lang_fit_$lang.txt" | head -40
        faults=$((faults + 1))
    fi
done
[ $faults -eq 0 ] || { echo "FAIL: $faults language(s) with texts that do not fit (details in $art)"; exit 1; }
echo "every text fits in every language"
