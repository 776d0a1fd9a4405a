"""Splitting FASTA input into shards for quilon-scan, and merging the shards' predictions.

The shards are cut so that scanning them one by one and merging the results gives exactly
the bytes one quilon-scan run over the whole input writes: entries are copied unchanged and
in order, and an entry that the scanner would name by its number in its file ("entry_7") is
given that name in its shard, where its number would differ.

    quilon_shards.py split --residues N --out DIR --manifest LIST FILE...
        shards DIR/shard_000000.fasta, ..., then LIST: the names of the shards written, in order
    quilon_shards.py merge --format FORMAT --out FILE PART...
"""

import argparse
import gzip
import os
import re
import shutil
import sys
import zlib

BLOCK_SIZE = 1 << 24
# The scanner decides whether a line is blank from its first 12 bytes, and keeps the first
# 65536 bytes of a header line.
LOOK_AHEAD = 12
HEADER_CAPACITY = 65536
BLANK_BYTES = b" \t\r\v\f"
GZIP_MAGIC = b"\x1f\x8b"
SHARD_DIGITS = 6


class InputError(Exception):
    pass


def open_input(path):
    with open(path, "rb") as probe:
        magic = probe.read(len(GZIP_MAGIC))
    if magic == GZIP_MAGIC:
        return gzip.open(path, "rb")
    return open(path, "rb")


def is_blank_line(line):
    return not line[:LOOK_AHEAD].strip(BLANK_BYTES)


def header_names_nothing(header):
    """True when the scanner finds no name on this header line (and so numbers the entry)."""
    text = header[:HEADER_CAPACITY]
    if text.endswith(b"\r"):
        text = text[:-1]
    return not text[1:].lstrip(BLANK_BYTES)


def read_blocks(stream, name):
    try:
        while True:
            block = stream.read(BLOCK_SIZE)
            if not block:
                return
            yield block
    except (OSError, EOFError, zlib.error) as failure:
        raise InputError(f"{name}: cannot read: {failure}") from failure


def fasta_entries(stream, name):
    """The entries of one FASTA file, each as its bytes from its '>' up to the next entry."""
    blocks = read_blocks(stream, name)
    data = b""
    start = 0
    # Blank lines may come first; the first other line must begin an entry.
    while True:
        line_end = data.find(b"\n", start)
        if line_end < 0:
            block = next(blocks, None)
            if block is not None:
                data = data[start:] + block
                start = 0
                continue
            if start >= len(data):
                return
            line_end = len(data)
        line = data[start:line_end]
        if not is_blank_line(line):
            break
        start = line_end + 1
    if not line.startswith(b">"):
        raise InputError(f"{name}: not a FASTA file (the workflow splits FASTA input only)")

    search_from = start
    while True:
        cut = data.find(b"\n>", search_from)
        if cut >= 0:
            yield data[start:cut + 1]
            start = search_from = cut + 1
            continue
        block = next(blocks, None)
        if block is None:
            if start < len(data):
                yield data[start:]
            return
        data = data[start:] + block
        search_from = max(len(data) - len(block) - 1, 0)
        start = 0


def shard_path(directory, number):
    return os.path.join(directory, f"shard_{number:0{SHARD_DIGITS}d}.fasta")


def split(inputs, residues_per_shard, directory, manifest):
    """Writes the shards; a shard is closed once it holds residues_per_shard residues (an
    entry is never cut). At least one shard is written, so that input without entries
    still gives the scanner's output for no entries. The manifest, naming the shards
    written, comes last and whole: a folder without it (or a stale one left by a run
    that failed) never passes for a finished split, and files in the folder that the
    split did not write are never merged."""
    os.makedirs(directory, exist_ok=True)
    written = []
    shard_number = 0
    written.append(shard_path(directory, shard_number))
    shard = open(written[-1], "wb")
    shard_residues = 0
    for name in inputs:
        with open_input(name) as stream:
            for number, entry in enumerate(fasta_entries(stream, name), start=1):
                header_end = entry.find(b"\n")
                header = entry if header_end < 0 else entry[:header_end]
                if header_names_nothing(header):
                    entry = b">entry_%d" % number + entry[len(header):]
                if not entry.endswith(b"\n"):
                    entry += b"\n"
                if shard_residues >= residues_per_shard:
                    shard.close()
                    shard_number += 1
                    written.append(shard_path(directory, shard_number))
                    shard = open(written[-1], "wb")
                    shard_residues = 0
                shard.write(entry)
                # Sequence bytes stand for residues: close enough to size a shard.
                shard_residues += len(entry) - len(header) - entry.count(b"\n")
    shard.close()
    unfinished = manifest + ".unfinished"
    with open(unfinished, "w", encoding="utf-8") as listing:
        listing.writelines(os.path.basename(path) + "\n" for path in written)
    os.replace(unfinished, manifest)


def read_manifest(manifest):
    """The shard files a split wrote, in order, as paths beside the manifest."""
    directory = os.path.dirname(manifest)
    with open(manifest, encoding="utf-8") as listing:
        names = [line.rstrip("\n") for line in listing]
    if not names or any(re.fullmatch(r"shard_\d+\.fasta", name) is None for name in names):
        raise InputError(f"{manifest}: not a list of shards written by the split")
    return [os.path.join(directory, name) for name in names]


# Formats whose preamble ends in a line of column names.
TABLE_FORMATS = {"tsv", "summary"}


# The scanner writes a repeated id X of GFF3 as, ... (the first name not taken yet)
# and says so in a comment line before the region: "# repeated seqid X, written as X-2".
REPEATED_ID_NOTE = b"# repeated seqid "
SEQUENCE_REGION = b"##sequence-region "


def is_entry_line(line, format_name):
    return format_name == "gff3" and (line.startswith(SEQUENCE_REGION) or line.startswith(REPEATED_ID_NOTE))


def read_preamble(part, format_name):
    """Reads what a scan writes once, before its first entry: the comment lines (and GFF3
    directives other than the per-sequence regions) and, for the tables, the line of column
    names. Leaves the file at the first byte after it."""
    preamble = []
    while True:
        position = part.tell()
        line = part.readline()
        if not line:
            break
        if line.startswith(b"#") and not is_entry_line(line, format_name):
            preamble.append(line)
            continue
        if format_name in TABLE_FORMATS:
            preamble.append(line)
        else:
            part.seek(position)
        break
    return b"".join(preamble)


class seqid_names:
    """The scanner's names for repeated GFF3 seqids, over all the parts: each shard's scan
    named the repeats within the shard only."""

    def __init__(self):
        self.used = set()
        self.next_number = {}

    def unique(self, stem):
        if stem not in self.used:
            self.used.add(stem)
            return stem
        number = self.next_number.get(stem, 2)
        while stem + b"-%d" % number in self.used:
            number += 1
        self.next_number[stem] = number + 1
        name = stem + b"-%d" % number
        self.used.add(name)
        return name


def copy_gff3_entries(part, merged, names):
    """Copies the entries of one part with every seqid named as one scan of the whole input
    names it: the id as read (the one a note gives for a repeat renamed in the shard), made
    unique over every part so far."""
    given = None  # the id as read, from a note
    seqid = new_seqid = None
    for line in part:
        if line.startswith(REPEATED_ID_NOTE):
            given = line[len(REPEATED_ID_NOTE):].split(b", written as ", 1)[0]
            continue
        if line.startswith(SEQUENCE_REGION):
            seqid, rest = line[len(SEQUENCE_REGION):].split(b" ", 1)
            read_id = given if given is not None else seqid
            given = None
            new_seqid = names.unique(read_id)
            if new_seqid != read_id:
                merged.write(REPEATED_ID_NOTE + read_id + b", written as " + new_seqid + b"\n")
            line = SEQUENCE_REGION + new_seqid + b" " + rest
        elif seqid is not None and line.startswith(seqid + b"\t"):
            line = new_seqid + line[len(seqid):]
        merged.write(line)


def merge(format_name, parts, output):
    """Writes the preamble once and then every part's entries, in the order given."""
    if not parts:
        # Every split writes a shard, and a scan of nothing still writes its preamble.
        raise InputError(f"{output}: no predictions of shards to merge")
    names = seqid_names()
    with open(output, "wb") as merged:
        first_preamble = None
        for name in parts:
            with open(name, "rb") as part:
                preamble = read_preamble(part, format_name)
                if first_preamble is None:
                    first_preamble = preamble
                    merged.write(preamble)
                elif preamble != first_preamble:
                    raise InputError(f"{name}: begins differently from {parts[0]}; the shards were not scanned alike")
                if format_name == "gff3":
                    copy_gff3_entries(part, merged, names)
                else:
                    shutil.copyfileobj(part, merged, BLOCK_SIZE)


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    split_command = commands.add_parser("split", help="split FASTA files into shards")
    split_command.add_argument("--residues", type=int, required=True, help="residues per shard")
    split_command.add_argument("--out", required=True, help="directory of the shards")
    split_command.add_argument("--manifest", required=True, help="list of the shards written, made last")
    split_command.add_argument("inputs", nargs="+")
    merge_command = commands.add_parser("merge", help="merge the predictions of the shards")
    merge_command.add_argument("--format", required=True)
    merge_command.add_argument("--out", required=True)
    merge_command.add_argument("parts", nargs="+")
    options = parser.parse_args(arguments)
    try:
        if options.command == "split":
            if options.residues < 1:
                raise InputError("--residues must be at least 1")
            split(options.inputs, options.residues, options.out, options.manifest)
        else:
            merge(options.format, options.parts, options.out)
    except (InputError, OSError) as failure:
        print(f"quilon_shards.py: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
