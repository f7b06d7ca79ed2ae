(benchmark bv_unknown
  :logic QF_BV
  :status unknown
  :extrafuns ((x BitVec[8]) (y BitVec[8]))
  :formula (and (= (bvmul x y) bv6[8]) (= (bvmul y x) (bvadd x y)))
)
