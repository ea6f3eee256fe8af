#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the product's code keeps to its record layer and its layers of
# state (docs/architecture.md). Prints each finding as file:line and fails
# when there is one:
#   store-in-ui   a store:: call in a */ui/ file: pages go through model/;
#   value-name    a value name of the device record, the wall records, the
#                 scene records or the Firmware key as a quoted string outside model/ (UI texts,
#                 dialog template texts and catalogue texts are not value
#                 names and are skipped, as are comments);
#   control-id    a list or control number of the pages in net/, devices/,
#                 walls/, manage/ or control/ outside their ui/ folders
#                 (comments included: the core does not know the pages);
#   ui-global     a file-scope variable named g_* in a */ui/ file: page and
#                 editor state are members or values handed to the page.
# Only the product's folders are checked; tests/, tools/, bench/ and fuzz/
# may use the store and the value names directly.
set -euo pipefail
cd "$(dirname "$0")/.."

product=(app common store model net devices walls manage scenes control uikit res)
core=(net devices walls manage scenes control)

# The device record's value names, from its table; the older spelling of the
# StationID is the same value. Then the wall records and the Firmware key.
device_names=$(sed -n 's/.*Value[^{]*{"\([A-Za-z0-9]*\)"}.*/\1/p' model/device_record.h)
if [ -z "$device_names" ]; then
    echo "model: no value names found in model/device_record.h"
    exit 1
fi
wall_names="Walls tmp RxName TxId TxName Type Date sn BezelLeft BezelTop BezelRight BezelBottom
WallWidth WallHeight Count Rows Columns"
firmware_names="TxFileName TxVersion RxFileName RxVersion"
scene_names="Scenes SceneName Routes"
names=$(echo $device_names StationId $wall_names $firmware_names $scene_names)
control_ids="1003 1004 1007 1008 2014 2015 3003 3004 3009 3010 5004"

git ls-files -- '*.h' '*.cpp' | grep -E "^($(IFS='|'; echo "${product[*]}"))/" |
    NAMES="$names" IDS="$control_ids" CORE="${core[*]}" perl -ne '
BEGIN {
    %name = map { $_ => 1 } split " ", $ENV{NAMES};
    $ids = join "|", split " ", $ENV{IDS};
    $core = join "|", split " ", $ENV{CORE};
    $bad = 0;
}
chomp;
my $file = $_;
my $ui = $file =~ m{/ui/};
my $model = $file =~ m{^model/};
my $incore = !$ui && $file =~ m{^($core)/};
open(my $fh, "<", $file) or die "$file: $!";
my $block = 0;  # inside a /* */ comment
while (my $raw = <$fh>) {
    chomp $raw;
    my $n = $.;
    sub finding { my ($f, $n, $what, $text) = @_; $text =~ s/^\s+//; print "$f:$n: $what: $text\n"; $bad++; }
    if ($incore && $raw =~ /\b($ids)\b/) { finding($file, $n, "control-id", $raw); }
    # The code of the line: strings kept, comments dropped.
    my $code = "";
    my $rest = $raw;
    while (length $rest) {
        if ($block) {
            if ($rest =~ s{^.*?\*/}{}) { $block = 0; } else { $rest = ""; }
        } elsif ($rest =~ s{^("(?:[^"\\]|\\.)*")}{}) { $code .= $1; }
        elsif ($rest =~ s{^(\x27(?:[^\x27\\]|\\.)*\x27)}{}) { $code .= $1; }
        elsif ($rest =~ m{^//}) { $rest = ""; }
        elsif ($rest =~ s{^/\*}{}) { $block = 1; }
        else { $rest =~ s{^(.)}{}; $code .= $1; }
    }
    next if $code =~ /^\s*#\s*include/;
    if ($ui && $code =~ /\bstore::/) { finding($file, $n, "store-in-ui", $raw); }
    if ($ui && $code =~ /^[A-Za-z_].*[\s*&>]g_[A-Za-z0-9_]+\s*(\[[^\]]*\])?\s*(=.*|\{.*)?;\s*$/ &&
        $code !~ /^(return|case|default|using|typedef)\b/) {
        finding($file, $n, "ui-global", $raw);
    }
    next if $model;
    # Texts shown to the operator are not value names.
    next if $code =~ /ControlKind::|\bTextDef\b/;
    (my $values = $code) =~ s/\b(QStringLiteral|QLatin1String|QLatin1StringView|tr)\s*\(\s*"(?:[^"\\]|\\.)*"//g;
    while ($values =~ /"((?:[^"\\]|\\.)*)"/g) {
        if ($name{$1}) { finding($file, $n, "value-name \"$1\"", $raw); last; }
    }
}
close $fh;
END {
    if ($bad) { print "model: $bad findings\n"; exit 1; }
    print "model: the record layer holds every value name; no store, control number or global where it does not belong\n";
}
'
