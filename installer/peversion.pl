#!/usr/bin/perl
# peversion.pl FILE            prints the file version of a Windows program's
#                              version resource (fixed file information)
# peversion.pl FILE VERSION    rewrites that version (file and product, and
#                              the version texts of the same length) in place
use strict;
use warnings;

my ($file, $new) = @ARGV;
die "usage: peversion.pl FILE [a.b.c.d]\n" unless defined $file;
open(my $fh, '<:raw', $file) or die "peversion: $file: $!\n";
my $data = do { local $/; <$fh> };
close $fh;
my $at = index($data, "\xBD\x04\xEF\xFE");
die "peversion: $file has no version resource\n" if $at < 0 || $at + 24 > length $data;
my ($ms, $ls) = unpack('V V', substr($data, $at + 8, 8));
my $old = join('.', $ms >> 16, $ms & 0xFFFF, $ls >> 16, $ls & 0xFFFF);
if (!defined $new) {
  print "$old\n";
  exit 0;
}
my @p = split /\./, $new;
die "peversion: $new is not four numbers\n" unless @p == 4 && !grep { !/^\d+$/ || $_ > 65535 } @p;
my $fixed = pack('V V', ($p[0] << 16) | $p[1], ($p[2] << 16) | $p[3]);
substr($data, $at + 8, 8) = $fixed;   # file version
substr($data, $at + 16, 8) = $fixed;  # product version
if (length $old == length $new) {
  my ($from, $to) = map { join('', map { "$_\0" } split //, $_) } ($old, $new);
  $data =~ s/\Q$from\E/$to/g;
}
open($fh, '>:raw', $file) or die "peversion: $file: $!\n";
print $fh $data;
close $fh;
