document.getElementById("ready").dataset.loaded = "1";
