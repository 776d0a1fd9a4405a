"""The topology grammar as a training objective: the negative log of the share of the
path probability that falls on the paths the labels allow.

The paths are those the decoder searches (decode.py): [signal peptide] loop (helix loop)*
with bounded helix and signal-peptide lengths and sides alternating through each helix.
A path's score is the sum of the network's log-probabilities along it, less the helix and
signal-peptide penalties. Training on this objective teaches the network the outputs
the decoder turns into right topologies, where the per-residue loss only teaches each
residue's class.

    loss = log Z(all paths) - log Z(paths the labels allow)

computed by the forward algorithm over the decoder's states (free inside and outside
loops, helices of each direction and the signal peptide by length), vectorised over a
batch. The loop behind a segment has at least one residue, as in the decoder's default.
"""
import torch

from data import HELIX_IO, HELIX_OI, INSIDE, OUTSIDE, SIGNAL

BLOCKED = -1e4


class GrammarStates:
    def __init__(self, helix_min, helix_max, signal_min, signal_max):
        self.hmin, self.hmax, self.smin, self.smax = helix_min, helix_max, signal_min, signal_max
        self.in_free, self.out_free = 0, 1
        self.io = 2
        self.oi = self.io + helix_max
        self.sp = self.oi + helix_max
        self.size = self.sp + signal_max
        classes = [INSIDE, OUTSIDE] + [HELIX_IO] * helix_max + [HELIX_OI] * helix_max + [SIGNAL] * signal_max
        self.classes = torch.tensor(classes, dtype=torch.long)
        may_end = torch.ones(self.size, dtype=torch.bool)
        may_end[self.io : self.io + helix_min - 1] = False
        may_end[self.oi : self.oi + helix_min - 1] = False
        may_end[self.sp : self.sp + signal_min - 1] = False
        self.may_end = may_end


def _start_row(s, batch, dtype, helix_penalty, signal_penalty):
    row = torch.full((batch, s.size), BLOCKED, dtype=dtype)
    row[:, s.in_free] = 0
    row[:, s.out_free] = 0
    row[:, s.io] = -helix_penalty
    row[:, s.oi] = -helix_penalty
    row[:, s.sp] = -signal_penalty
    return row


def _forward_rows(s, e, helix_penalty, signal_penalty):
    """alpha[t]: log of the summed scores of the path prefixes ending in each state at t."""
    batch, longest = e.shape[0], e.shape[1]
    alpha = torch.empty_like(e)
    neg = torch.full((batch, 1), BLOCKED, dtype=e.dtype)
    row = _start_row(s, batch, e.dtype, helix_penalty, signal_penalty) + e[:, 0]
    alpha[:, 0] = row
    for t in range(1, longest):
        io_end = torch.logsumexp(row[:, s.io + s.hmin - 1 : s.io + s.hmax], dim=1, keepdim=True)
        oi_end = torch.logsumexp(row[:, s.oi + s.hmin - 1 : s.oi + s.hmax], dim=1, keepdim=True)
        sp_end = torch.logsumexp(row[:, s.sp + s.smin - 1 : s.sp + s.smax], dim=1, keepdim=True)
        in_free = torch.logaddexp(row[:, s.in_free : s.in_free + 1], oi_end)
        out_free = torch.logaddexp(torch.logaddexp(row[:, s.out_free : s.out_free + 1], io_end), sp_end)
        row = torch.cat([in_free, out_free,
                         row[:, s.in_free : s.in_free + 1] - helix_penalty, row[:, s.io : s.oi - 1],
                         row[:, s.out_free : s.out_free + 1] - helix_penalty, row[:, s.oi : s.sp - 1],
                         neg, row[:, s.sp : s.size - 1]], dim=1) + e[:, t]
        alpha[:, t] = row
    return alpha


def _backward_rows(s, e, lengths, helix_penalty):
    """beta[t]: log of the summed scores of the path suffixes after t from each state
    (the emissions after t), for t up to each record's last residue."""
    batch, longest = e.shape[0], e.shape[1]
    end = torch.where(s.may_end, 0.0, BLOCKED).to(e.dtype).expand(batch, s.size)
    beta = torch.empty_like(e)
    neg = torch.full((batch, 1), BLOCKED, dtype=e.dtype)
    row = end.clone()
    beta[:, longest - 1] = row
    for t in range(longest - 2, -1, -1):
        g = e[:, t + 1] + row
        to_out = g[:, s.out_free : s.out_free + 1]
        to_in = g[:, s.in_free : s.in_free + 1]
        io = torch.cat([g[:, s.io + 1 : s.oi], neg], dim=1)
        oi = torch.cat([g[:, s.oi + 1 : s.sp], neg], dim=1)
        sp = torch.cat([g[:, s.sp + 1 :], neg], dim=1)
        io[:, s.hmin - 1 :] = torch.logaddexp(io[:, s.hmin - 1 :], to_out)
        oi[:, s.hmin - 1 :] = torch.logaddexp(oi[:, s.hmin - 1 :], to_in)
        sp[:, s.smin - 1 :] = torch.logaddexp(sp[:, s.smin - 1 :], to_out)
        in_free = torch.logaddexp(to_in, g[:, s.io : s.io + 1] - helix_penalty)
        out_free = torch.logaddexp(to_out, g[:, s.oi : s.oi + 1] - helix_penalty)
        rec = torch.cat([in_free, out_free, io, oi, sp], dim=1)
        last = (t == lengths - 1).unsqueeze(1)
        row = torch.where(last, end, rec)
        beta[:, t] = row
    return beta


class _LogPartition(torch.autograd.Function):
    """log Z by the forward algorithm; its gradient, the posterior of each state's class,
    by the backward one (no graph over the residues)."""

    @staticmethod
    def forward(ctx, emissions, lengths, states, helix_penalty, signal_penalty):
        s = states
        e = emissions[:, :, s.classes]
        alpha = _forward_rows(s, e, helix_penalty, signal_penalty)
        last = alpha[torch.arange(e.shape[0]), lengths - 1]
        log_z = torch.logsumexp(last.masked_fill(~s.may_end.unsqueeze(0), BLOCKED), dim=1)
        ctx.save_for_backward(emissions, lengths, alpha, log_z)
        ctx.states, ctx.helix_penalty = states, helix_penalty
        return log_z

    @staticmethod
    def backward(ctx, grad_log_z):
        emissions, lengths, alpha, log_z = ctx.saved_tensors
        s = ctx.states
        e = emissions[:, :, s.classes]
        beta = _backward_rows(s, e, lengths, ctx.helix_penalty)
        inside = (torch.arange(e.shape[1]).unsqueeze(0) < lengths.unsqueeze(1)).unsqueeze(2)
        posterior = torch.where(inside, torch.exp(alpha + beta - log_z.view(-1, 1, 1)), torch.zeros_like(alpha))
        grad = torch.zeros_like(emissions)
        grad.index_add_(2, s.classes, posterior)
        return grad * grad_log_z.view(-1, 1, 1), None, None, None, None


def log_partition(states, emissions, lengths, helix_penalty, signal_penalty):
    """log of the summed exp(score) over every path; emissions B x L x 5 (blocked classes
    at BLOCKED), lengths B. Positions at or beyond a record's length are not read."""
    return _LogPartition.apply(emissions, lengths, states, float(helix_penalty), float(signal_penalty))


def grammar_loss(states, log_p, allowed, lengths, helix_penalty=0.0, signal_penalty=0.0):
    """Per record log Z(all) - log Z(allowed), and which records the labels leave a legal
    path for. log_p: B x 5 x L; allowed: B x L x 5 (a row of zeros allows every class)."""
    emissions = log_p.transpose(1, 2)
    free_rows = allowed.sum(dim=2, keepdim=True) == 0
    permitted = (allowed > 0) | free_rows
    clamped = emissions.masked_fill(~permitted, BLOCKED)
    both = log_partition(states, torch.cat([emissions, clamped]), torch.cat([lengths, lengths]), helix_penalty,
                         signal_penalty)
    total, labelled = both[: len(lengths)], both[len(lengths) :]
    legal = labelled > BLOCKED / 2
    return total - labelled, legal
