package ipallwick;

/** A widget that shows one object through a mask. */
public interface INodeViewMaskWidget
{
   void setMask(INodeViewMask mask);
}
