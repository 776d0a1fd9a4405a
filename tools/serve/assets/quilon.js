// The page of quilon-serve: an example to start from, a busy button while the server
// predicts, and the download of each score plot as an SVG file.
"use strict";

// A membrane protein, a secreted one with a signal peptide and a globular one.
const exampleProteins = [
  ">sp|P07550|ADRB2_HUMAN Beta-2 adrenergic receptor OS=Homo sapiens OX=9606 GN=ADRB2 PE=1 SV=3",
  "MGQPGNGSAFLLAPNGSHAPDHDVTQERDEVWVVGMGIVMSLIVLAIVFGNVLVITAIAK",
  "FERLQTVTNYFITSLACADLVMGLAVVPFGAAHILMKMWTFGNFWCEFWTSIDVLCVTAS",
  "IETLCVIAVDRYFAITSPFKYQSLLTKNKARVIILMVWIVSGLTSFLPIQMHWYRATHQE",
  "AINCYANETCCDFFTNQAYAIASSIVSFYVPLVIMVFVYSRVFQEAKRQLQKIDKSEGRF",
  "HVQNLSQVEQDGRTGHGLRRSSKFCLKEHKALKTLGIIMGTFTLCWLPFFIVNIVHVIQD",
  "NLIRKEVYILLNWIGYVNSGFNPLIYCRSPDFRIAFQELLCLRRSSLKAYGNGYSSNGNT",
  "GEQSGYHVEQEKENKLLCEDLPGTEDFVGHQGTVPSDNIDSQGRNCSTNDSLL",
  ">sp|P01308|INS_HUMAN Insulin OS=Homo sapiens OX=9606 GN=INS PE=1 SV=1",
  "MALWMRLLPLLALLALWGPDPAAAFVNQHLCGSHLVEALYLVCGERGFFYTPKTRREAED",
  "LQVGQVELGGGPGAGSLQPLALEGSLQKRGIVEQCCTSICSLYQLENYCN",
  ">sp|P69905|HBA_HUMAN Hemoglobin subunit alpha OS=Homo sapiens OX=9606 GN=HBA1 PE=1 SV=2",
  "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG",
  "KKVADALTNAVAHVDDMPNALSALSDLHAHKLRVDPVNFKLLSHCLLVTLAAHLPAEFTP",
  "AVHASLDKFLASVSTVLTSKYR",
  "",
].join("\n");

function fillExample() {
  const box = document.getElementById("sequence");
  if (box) {
    box.value = exampleProteins;
    box.focus();
  }
  const signal = document.querySelector("input[name=signal_peptides]");
  if (signal && !signal.disabled) signal.checked = true;
}

function downloadPlot(event) {
  event.preventDefault();
  const link = event.currentTarget;
  const svg = link.closest("figure").querySelector("svg");
  if (!svg) return;
  const text = '<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(svg) + "\n";
  const url = URL.createObjectURL(new Blob([text], { type: "image/svg+xml" }));
  const save = document.createElement("a");
  save.href = url;
  save.download = link.dataset.file || "plot.svg";
  document.body.appendChild(save);
  save.click();
  save.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function showBusy() {
  const button = document.getElementById("predict");
  if (button) {
    button.disabled = true;
    button.textContent = "Predicting\u2026";
  }
}

document.addEventListener("DOMContentLoaded", () => {
  const example = document.getElementById("example");
  if (example) example.addEventListener("click", fillExample);
  const form = document.getElementById("predict-form");
  if (form) form.addEventListener("submit", showBusy);
  for (const link of document.querySelectorAll("a.svg-download")) link.addEventListener("click", downloadPlot);
});

// A page shown again from the history must not keep its button busy.
window.addEventListener("pageshow", () => {
  const button = document.getElementById("predict");
  if (button) {
    button.disabled = false;
    button.textContent = "Predict";
  }
});
