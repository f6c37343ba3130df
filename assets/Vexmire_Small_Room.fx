<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Small Room" preset_name="Small Room" pack="Core" product_name="Vexmire" product_version="9.07" price="0" dirty="0"
        state="56 65 78 6d 69 72 65 00 01 01 6e 75 6d 4f 66 4d 6f 64 73 00 01 05 01 01 00 00 00 01 01 63 6f 6e 76 6f 6c 75 74 69 6f 6e 00 01 01 66 69 6c 65 00 01 10 05 53 6d 61 6c 6c 5f 52 6f 6f 6d 2e 77 61 76 00 00">
  <asset/>
</Preset>
