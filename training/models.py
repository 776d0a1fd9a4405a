"""The network designs compared by cross-validation, their cost in multiply-adds per
residue, the writer and reader of the weights file that the C++ forward pass reads (one
network or an ensemble), and the ensemble's combination of its members' outputs."""
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

from data import ALPHABET, N_CLASSES, residue_indices

N_LETTERS = len(ALPHABET) + 1  # the 20 residues and X
N_INPUTS = N_LETTERS + 2  # and the two terminus features
FILE_MAGIC = "quilon-learned-model 1"
CLASS_NAMES = "S inside outside helix_io helix_oi"
MOST_MEMBERS = 16  # most_learned_members in src/learned/learned_model.h


def input_features(residues, terminus_decay):
    """23 x n: one-hot residue (X for anything else), then exp(-i/d) and exp(-(n-1-i)/d),
    the closeness to the N- and C-terminus (i the 0-based position)."""
    index = residue_indices(residues)
    n = len(index)
    x = np.zeros((N_INPUTS, n), dtype=np.float32)
    x[index, np.arange(n)] = 1
    position = np.arange(n, dtype=np.float32)
    x[N_LETTERS] = np.exp(-position / np.float32(terminus_decay))
    x[N_LETTERS + 1] = np.exp(-(np.float32(n - 1) - position) / np.float32(terminus_decay))
    return x


class DilatedCNN(nn.Module):
    """A convolution over the inputs, then residual blocks of dilated convolutions, and a
    pointwise head giving the five log-probabilities. A separable block is a depthwise
    dilated convolution and a pointwise one, h += relu(pointwise(relu(depthwise(h)))); a
    full block one dilated convolution over every channel, h += relu(conv(h)). Positions
    beyond the sequence are zero at every layer, so a window of the sequence gives the same
    numbers as the whole."""

    design = "dilated_cnn"

    def __init__(self, channels=64, kernel=9, dilations=(1, 2, 4, 8, 16, 1), stem_kernel=9, dropout=0.1,
                 terminus_decay=25.0, separable=True):
        super().__init__()
        self.channels, self.kernel, self.dilations = channels, kernel, tuple(dilations)
        self.stem_kernel, self.terminus_decay, self.separable = stem_kernel, terminus_decay, separable
        self.stem = nn.Conv1d(N_INPUTS, channels, stem_kernel, padding=stem_kernel // 2)
        groups = channels if separable else 1
        self.dilated = nn.ModuleList(
            nn.Conv1d(channels, channels, kernel, dilation=d, padding=d * (kernel // 2), groups=groups)
            for d in dilations)
        self.pointwise = nn.ModuleList(nn.Conv1d(channels, channels, 1) for _ in dilations) if separable else None
        self.dropout = nn.Dropout(dropout)
        self.head = nn.Conv1d(channels, N_CLASSES, 1)

    def forward(self, x, mask, lengths):  # x: B x 23 x L, mask: B x 1 x L
        h = F.relu(self.stem(x)) * mask
        for k, conv in enumerate(self.dilated):
            if self.separable:
                h = h + F.relu(self.pointwise[k](self.dropout(F.relu(conv(h))))) * mask
            else:
                h = h + F.relu(self.dropout(conv(h))) * mask
        return F.log_softmax(self.head(h), dim=1)

    def multiply_adds_per_residue(self):
        c = self.channels
        stem = self.stem_kernel * c * 3  # one letter row and the two terminus rows per tap
        block = c * self.kernel + c * c if self.separable else c * c * self.kernel
        return stem + len(self.dilations) * block + c * N_CLASSES

    def receptive_half_width(self):
        return self.stem_kernel // 2 + sum(d * (self.kernel // 2) for d in self.dilations)

    def file_lines(self):
        lines = [f"design {self.design}", f"alphabet {ALPHABET}", f"classes {CLASS_NAMES}",
                 f"terminus_decay {self.terminus_decay:.9g}", f"channels {self.channels}",
                 f"stem_kernel {self.stem_kernel}", f"blocks {len(self.dilations)}"]
        kind = "separable" if self.separable else "full"
        lines += [f"block {kind} {self.kernel} {d}" for d in self.dilations]
        return lines

    def file_tensors(self):
        tensors = [("stem_weight", self.stem.weight), ("stem_bias", self.stem.bias)]
        for k, conv in enumerate(self.dilated):
            tensors += [(f"block{k + 1}_dilated_weight", conv.weight), (f"block{k + 1}_dilated_bias", conv.bias)]
            if self.separable:
                pw = self.pointwise[k]
                tensors += [(f"block{k + 1}_pointwise_weight", pw.weight), (f"block{k + 1}_pointwise_bias", pw.bias)]
        tensors += [("head_weight", self.head.weight), ("head_bias", self.head.bias)]
        return tensors


class ConvBiGRU(nn.Module):
    """A convolution over the inputs and one residual depthwise/pointwise block, then a
    bidirectional GRU and a pointwise head."""

    design = "conv_bigru"

    def __init__(self, channels=32, hidden=32, kernel=9, stem_kernel=9, dropout=0.1, terminus_decay=25.0):
        super().__init__()
        self.channels, self.hidden, self.kernel, self.stem_kernel = channels, hidden, kernel, stem_kernel
        self.terminus_decay = terminus_decay
        self.stem = nn.Conv1d(N_INPUTS, channels, stem_kernel, padding=stem_kernel // 2)
        self.depthwise = nn.Conv1d(channels, channels, kernel, padding=kernel // 2, groups=channels)
        self.pointwise = nn.Conv1d(channels, channels, 1)
        self.gru = nn.GRU(channels, hidden, batch_first=True, bidirectional=True)
        self.dropout = nn.Dropout(dropout)
        self.head = nn.Linear(2 * hidden, N_CLASSES)

    def forward(self, x, mask, lengths):
        h = F.relu(self.stem(x)) * mask
        h = h + F.relu(self.pointwise(self.dropout(F.relu(self.depthwise(h))))) * mask
        packed = nn.utils.rnn.pack_padded_sequence(h.transpose(1, 2), lengths.cpu(), batch_first=True,
                                                   enforce_sorted=False)
        out, _ = self.gru(packed)
        out, _ = nn.utils.rnn.pad_packed_sequence(out, batch_first=True, total_length=x.shape[2])
        return F.log_softmax(self.head(self.dropout(out)), dim=2).transpose(1, 2)

    def multiply_adds_per_residue(self):
        c, h = self.channels, self.hidden
        return self.stem_kernel * c * 3 + c * self.kernel + c * c + 2 * 3 * (c * h + h * h) + 2 * h * N_CLASSES

    def receptive_half_width(self):
        """Of the convolutions; the GRU reaches the whole sequence."""
        return self.stem_kernel // 2 + self.kernel // 2

    def file_lines(self):
        return [f"design {self.design}", f"alphabet {ALPHABET}", f"classes {CLASS_NAMES}",
                f"terminus_decay {self.terminus_decay:.9g}", f"channels {self.channels}", f"hidden {self.hidden}",
                f"stem_kernel {self.stem_kernel}", f"kernel {self.kernel}"]

    def file_tensors(self):
        """The GRU's gate rows in PyTorch's order: reset, update, new."""
        tensors = [("stem_weight", self.stem.weight), ("stem_bias", self.stem.bias),
                   ("depthwise_weight", self.depthwise.weight), ("depthwise_bias", self.depthwise.bias),
                   ("pointwise_weight", self.pointwise.weight), ("pointwise_bias", self.pointwise.bias)]
        for direction, suffix in (("forward", ""), ("backward", "_reverse")):
            tensors += [(f"gru_{direction}_input_weight", getattr(self.gru, f"weight_ih_l0{suffix}")),
                        (f"gru_{direction}_hidden_weight", getattr(self.gru, f"weight_hh_l0{suffix}")),
                        (f"gru_{direction}_input_bias", getattr(self.gru, f"bias_ih_l0{suffix}")),
                        (f"gru_{direction}_hidden_bias", getattr(self.gru, f"bias_hh_l0{suffix}"))]
        return tensors + [("head_weight", self.head.weight), ("head_bias", self.head.bias)]


DESIGNS = {
    "cnn": lambda: DilatedCNN(),
    "cnn_small": lambda: DilatedCNN(channels=48, dilations=(1, 2, 4, 8, 1)),
    "cnn_large": lambda: DilatedCNN(channels=96),
    "plain_cnn": lambda: DilatedCNN(channels=32, dilations=(1, 2, 4, 8), separable=False),
    "bigru": lambda: ConvBiGRU(),
    "bigru_large": lambda: ConvBiGRU(hidden=64),
    "bigru_long": lambda: ConvBiGRU(hidden=64),
}

# The longest stretch of a protein a design learns from at once (a random window of
# longer ones each epoch). bigru_long is bigru_large taught on windows long enough to
# hold most membrane proteins whole, so that its state runs across all their helices as
# it does at prediction; trained apart, the two disagree usefully in the ensemble.
TRAINING_WINDOWS = {"bigru_long": 2048}


def training_window(design):
    return TRAINING_WINDOWS.get(design, 512)


def format_numbers(values, per_line=8):
    flat = values.detach().cpu().numpy().astype(np.float32).ravel()
    return ["  ".join(f"{v:.9g}" for v in flat[k : k + per_line]) for k in range(0, len(flat), per_line)]


def network_lines(model):
    """A network's architecture lines, its tensors and 'end' (the decoder lines are the
    file's)."""
    lines = []
    for name, tensor in model.file_tensors():
        lines.append(f"tensor {name} {tensor.numel()}")
        lines += format_numbers(tensor)
    return lines + ["end"]


def write_model_file(model, path, decoder_settings, comments=()):
    """The weights file: a magic line, '#' comment lines, the architecture, one
    'decoder NAME VALUE' line per decoder setting, then each tensor as
    'tensor NAME COUNT' followed by COUNT numbers, then 'end'.

    `model` may be a list: two or more models are written as an ensemble, 'members K' and
    the decoder lines after the comments, then per member 'member N' and its architecture,
    tensors and 'end'; a list of one is that model's file."""
    members = list(model) if isinstance(model, (list, tuple)) else [model]
    if not 1 <= len(members) <= MOST_MEMBERS:
        raise ValueError(f"an ensemble has 2 to {MOST_MEMBERS} members, not {len(members)}")
    lines = [FILE_MAGIC] + [f"# {c}" for c in comments]
    decoder = [f"decoder {name} {float(value):.9g}" for name, value in decoder_settings.items()]
    if len(members) == 1:
        lines += members[0].file_lines() + decoder + network_lines(members[0])
    else:
        lines += [f"members {len(members)}"] + decoder
        for k, member in enumerate(members, 1):
            lines += [f"member {k}"] + member.file_lines() + network_lines(member)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def read_network(path, tokens_by_line, k, decoder):
    """The DilatedCNN whose architecture starts at line k (decoder lines among it go to
    `decoder`), and the line after its 'end'."""
    header, tensors, blocks = {}, {}, []
    while tokens_by_line[k][0] != "tensor":
        key, rest = tokens_by_line[k][0], tokens_by_line[k][1:]
        if key == "block":
            blocks.append((rest[0], int(rest[1]), int(rest[2])))
        elif key == "decoder":
            decoder[rest[0]] = float(rest[1])
        elif key in ("member", "members"):
            raise ValueError(f"{path}: {key} line inside a network")
        else:
            header[key] = rest
        k += 1
    numbers = []
    while tokens_by_line[k][0] != "end":
        if tokens_by_line[k][0] == "tensor":
            numbers = []
            tensors[tokens_by_line[k][1]] = numbers
        elif tokens_by_line[k][0] == "member":
            raise ValueError(f"{path}: a member ends without 'end'")
        else:
            numbers.extend(float(v) for v in tokens_by_line[k])
        k += 1
    if header["design"] == [ConvBiGRU.design]:
        model = ConvBiGRU(channels=int(header["channels"][0]), hidden=int(header["hidden"][0]),
                          kernel=int(header["kernel"][0]), stem_kernel=int(header["stem_kernel"][0]),
                          terminus_decay=float(header["terminus_decay"][0]))
    else:
        model = DilatedCNN(channels=int(header["channels"][0]), kernel=blocks[0][1],
                           dilations=[d for _, _, d in blocks], stem_kernel=int(header["stem_kernel"][0]),
                           terminus_decay=float(header["terminus_decay"][0]), separable=blocks[0][0] == "separable")
    with torch.no_grad():
        for name, parameter in model.file_tensors():
            parameter.copy_(torch.tensor(tensors[name], dtype=torch.float32).reshape(parameter.shape))
    return model, k + 1


def load_members(path):
    """Reads a dilated_cnn weights file: the list of its networks (one, or an ensemble's
    members in file order) and its decoder settings."""
    decoder = {}
    with open(path) as f:
        tokens_by_line = [line.split() for line in f if line.strip() and not line.startswith("#")]
    if " ".join(tokens_by_line[0]) != FILE_MAGIC:
        raise ValueError(f"{path}: not a learned model file")
    if tokens_by_line[1][0] != "members":
        model, k = read_network(path, tokens_by_line, 1, decoder)
        if k != len(tokens_by_line):
            raise ValueError(f"{path}: text after the end")
        return [model], decoder
    count = int(tokens_by_line[1][1])
    if not 2 <= count <= MOST_MEMBERS:
        raise ValueError(f"{path}: members must lie between 2 and {MOST_MEMBERS}")
    k = 2
    while k < len(tokens_by_line) and tokens_by_line[k][0] == "decoder":
        decoder[tokens_by_line[k][1]] = float(tokens_by_line[k][2])
        k += 1
    members = []
    for n in range(1, count + 1):
        if k >= len(tokens_by_line) or tokens_by_line[k] != ["member", str(n)]:
            raise ValueError(f"{path}: member {n} expected")
        model, k = read_network(path, tokens_by_line, k + 1, {})
        members.append(model)
    if k != len(tokens_by_line):
        raise ValueError(f"{path}: text after the last member")
    return members, decoder


def load_model_file(path):
    """Reads a dilated_cnn weights file back: its DilatedCNN, or for an ensemble the list
    of its members, and its decoder settings."""
    members, decoder = load_members(path)
    return (members[0] if len(members) == 1 else members), decoder


def mean_probability(log_prob_arrays):
    """An ensemble's log-probabilities from its members' (arrays of one shape): per value
    log((1/K) * sum_k exp(lp_k)), float32 out. Computed as the C++ forward pass does
    (ensemble_log_probabilities): in float64, the members folded in turn into the largest
    value so far and the sum of exp(lp - largest), so that no term underflows; one array is
    returned as it is."""
    parts = [np.asarray(p, dtype=np.float64) for p in log_prob_arrays]
    if not parts:
        raise ValueError("no members to combine")
    if len(parts) == 1:
        return parts[0].astype(np.float32)
    top, total = parts[0].copy(), np.ones_like(parts[0])
    for p in parts[1:]:
        term = np.exp(-np.abs(p - top))
        above = p > top
        total = np.where(above, total * term + 1.0, total + term)
        top = np.where(above, p, top)
    return (top + np.log(total / len(parts))).astype(np.float32)


def macs_table():
    return {name: make().multiply_adds_per_residue() for name, make in DESIGNS.items()}


if __name__ == "__main__":
    for name, macs in macs_table().items():
        print(f"{name}\t{macs}")
