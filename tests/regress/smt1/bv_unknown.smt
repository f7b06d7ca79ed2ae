(benchmark bv_unknown
  :logic QF_BV
  :status sat
  :extrafuns ((x BitVec[8]) (y BitVec[8]))
  :formula (and (= (bvadd x y) bv5[8]) (= (extract[3:0] x) bvbin0101) (= y bvhex00))
)
